import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { HashRouter } from "react-router-dom";
import "./index.css";
import { initI18n } from "./i18n";
import { installErrorCapture, logStartup } from "./platform/logger";
import { App } from "./ui/App";

// The page's language follows the texts, so that upper-case labels use the
// language's own letters (Turkish "i" becomes "İ").
const i18n = initI18n();
document.documentElement.lang = i18n.language;
i18n.on("languageChanged", (language) => {
  document.documentElement.lang = language;
});
installErrorCapture();
void logStartup();

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <HashRouter>
        <App />
      </HashRouter>
    </StrictMode>,
  );
}
