import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { HashRouter } from "react-router-dom";
import "./index.css";
import { initI18n } from "./i18n";
import { installErrorCapture, logStartup } from "./platform/logger";
import { App } from "./ui/App";

initI18n();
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
