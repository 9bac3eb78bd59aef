// Texts that the screens show in English whatever the chosen language.
export const UNTRANSLATED = {
  generateTooltip: "Generate",
  invalidServerUrl: "Please provide a valid server URL.",
  productFooter: "Tornvale Desktop",
  productFooterVersionPrefix: "Tornvale Desktop v",
  themeSectionTitle: "Theme",
  themeSectionDesc: "Choose appearance mode",
  themeLight: "Light",
  themeDark: "Dark",
  themeSystem: "System",
  importExportSection: "Import / Export",
  totpLabel: "TOTP",
  entropyUnit: "bits",
} as const;
