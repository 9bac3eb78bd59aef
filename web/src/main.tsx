import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./index.css";
import { installErrorCapture, logStartup } from "./platform/logger";
import { App } from "./ui/App";

installErrorCapture();
void logStartup();

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}
