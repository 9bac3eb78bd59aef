// English texts. Most keys are labels whose English text is the key itself, split
// into words; only the texts that differ from that are written out.

/** A label key's English text: a space before every capital that follows a lower-case letter or a digit. */
export function labelText(key: string): string {
  return key.replace(/(?<=[a-z0-9])(?=[A-Z])/g, " ");
}

function labels<const K extends string>(...keys: K[]): Record<K, string> {
  return Object.fromEntries(keys.map((key) => [key, labelText(key)])) as Record<K, string>;
}

// Grouped by the screen that first shows them; the order is kept in the Turkish table.
export const en = {
  // Shared components
  FailedToCopy: "Failed to copy password",
  Copied: "Copied!",

  // Sign-in, second factor and unlock
  ...labels("ServerURL"),
  EMailAddress: "E-Mail Address",
  ...labels("MasterPassword", "Please fill all the necessary fields"),
  InvalidLoginCredentials: "Invalid e-mail address or master password.",
  ...labels("Login", "Hide"),
  API500ErrorMessage:
    "An unexpected error seems to have occurred. Or you can contact us if the problem persists.",
  ...labels("Server", "SignUp"),
  TwoFactorAuth: "Two-Factor Authentication",
  TwoFactorSubtitle: "Enter the 6-digit code from your authenticator app",
  TwoFactorRecoverySubtitle: "Enter one of the recovery codes you saved when setting up 2FA.",
  ...labels("RecoveryCode", "VerificationCode", "Verify"),
  UseAuthenticatorCode: "Use authenticator code",
  UseRecoveryCode: "Use a recovery code",
  BackToLogin: "Back to Login",
  EnterRecoveryCode: "Enter your recovery code",
  InvalidVerificationCode: "Invalid verification code. Please try again.",
  NetworkError: "Network Error!",
  ServerConnectionError: "Could not connect to server. Please check your connection and try again.",
  ...labels("Unlock"),
  UnlockWithTouchID: "Unlock with Touch ID",
  BiometricUnlockFailed: "Touch ID unlock was not completed. You can still use your master password.",
  MasterPasswordFallbackAvailable: "You can still unlock with your master password.",
  SignOutDifferentAccount: "Sign out / use a different account",
  ExportLogs: "Export logs",
  ExportingLogs: "Preparing logs...",
  LogsExported: "Logs exported successfully",
  LogsExportFailed: "Could not export logs",

  // Vault layout, item lists, item pages and editors
  ...labels("AllItems", "Categories", "Passwords", "New Password", "Logout"),
  PrivateNotes: "Secure Notes",
  CreditCards: "Payment Cards",
  ...labels("GiveFeedback"),
  SearchPlaceholder: "Search passwords, websites, notes",
  ...labels(
    "Delete",
    "Password",
    "Name",
    "Note",
    "Username",
    "Title",
    "CardName",
    "CardholderName",
    "Type",
    "Number",
    "ExpiryDate",
    "VerificationNumber",
    "BankName",
    "BankCode",
    "AccountName",
    "AccountNumber",
    "IBAN",
    "Currency",
    "FirstName",
    "MiddleName",
    "LastName",
    "Company",
  ),
  AddressLine1: "Address Line 1",
  AddressLine2: "Address Line 2",
  ...labels("City", "State", "ZIP", "Country", "Phone"),
  Email: "E-Mail",
  TOTPSecret: "TOTP Secret",
  ...labels("Save", "Cancel", "Edit", "URL"),
  NothingHere: "There is nothing here, yet...",
  SelectItem: "Select one item to see its details...",
  ...labels("Addresses", "NewAddress", "NewBankAccount", "BankAccounts"),
  NewCreditCard: "New Payment Card",
  NewPrivateNote: "New Secure Note",
  ItemUnreadable: "This item could not be decrypted. It can be deleted, but not changed.",
  ExpiryUnreadable: "The expiry date could not be read. Enter it as MM/YY, for example 05/27.",
  ExpiryMonthInvalid: "The expiry month must be between 01 and 12.",
  ListMayBeIncomplete: "The list may lack items: one answer holds at most 5,000, and these organizations filled it:",
  ...labels("ConnectedBrowsers", "Settings", "PasswordGenerator", "Lock", "Version"),

  // Password generator
  ...labels("Generate", "Copy"),
  PasswordGeneratorDesc: "Create strong and unique passwords instantly",
  ...labels("Length"),
  UppercaseLetters: "Uppercase letters",
  LowercaseLetters: "Lowercase letters",
  ...labels("Numbers", "Symbols"),
  ExcludeAmbiguous: "Exclude ambiguous characters",
  ...labels("VeryStrong", "Good", "Fair", "Weak", "Strong"),

  // Vault timeout options
  Timeout1Min: "1 minute",
  Timeout5Min: "5 minutes",
  Timeout15Min: "15 minutes",
  Timeout30Min: "30 minutes",
  Timeout1Hour: "1 hour",
  Timeout4Hours: "4 hours",
  Timeout8Hours: "8 hours",
  TimeoutOnClose: "On app close",
  TimeoutNever: "Never",

  // Connected browsers
  ...labels("Show"),
  BrowserExtensionsConnected: "Browser extensions connected to this desktop app",
  ...labels("ActiveConnections", "Connected", "Remove", "NoBrowsersConnected"),
  OpenExtensionHint:
    "Open the Tornvale browser extension while this app is running. They will connect automatically.",
  ...labels("HowItWorks"),
  InstallExtension: "Install the Tornvale browser extension",
  KeepAppRunning: "Keep this desktop app running and logged in",
  ExtensionAutoConnect: "The extension connects automatically and stores keys securely in the OS keychain",
  ...labels("NativeHostDiagnostics"),
  NativeHostDiagnosticsDesc:
    "Use this section to verify native host manifest, allowed extension origins, and Windows registry registration.",
  NativeHostDiagnosticsUnavailable: "Could not load native host diagnostics right now.",
  ...labels(
    "ManifestPath",
    "ManifestStatus",
    "HostExecutablePath",
    "HostExecutableStatus",
    "AllowedOrigins",
    "WindowsRegistryStatus",
    "ChromeRegistryKey",
    "EdgeRegistryKey",
    "RegistryKeyStatus",
    "MatchesManifestPath",
    "Present",
    "Missing",
  ),
  NotAvailable: "Not available",
  ...labels("Yes", "No", "Refresh"),

  // Settings
  UpdateAvailable: "There is an update available.",
  AppPreferences: "Application preferences and configuration",
  ...labels("General"),
  LaunchAtLogin: "Launch at login",
  LaunchAtLoginDesc: "Automatically start Tornvale when you log in to your computer",
  LaunchAtLoginUnsupported: "Launch at login is not supported in this environment.",
  LaunchAtLoginEnabled: "Tornvale will start automatically when you log in.",
  LaunchAtLoginDisabled: "Launch at login has been turned off.",
  LaunchAtLoginUpdateFailed: "Could not update launch at login setting.",
  ...labels("Language"),
  ChooseLanguage: "Choose the application language",
  ...labels("English", "Turkish", "Updates"),
  AutoUpdateChecks: "Automatic update checks",
  AutoCheckUpdatesDesc: "Automatically check for updates in the background",
  CheckForUpdates: "Check for updates now",
  Checking: "Checking...",
  AlreadyUpToDate: "Already up to date",
  UpdateCheckUnavailable: "Update check failed. Please try again later.",
  InstallUpdate: "Install update",
  UpdateToVersion: "New version",
  UpdateFailed: "Update failed",
  ...labels("Security"),
  VaultTimeout: "Vault timeout",
  VaultTimeoutDesc: "How long before the vault locks or logs out after inactivity",
  VaultTimeoutAction: "Timeout action",
  VaultTimeoutActionDesc: "What happens when the vault times out",
  UnlockWithTouchIDDesc:
    "Use macOS Touch ID to unlock Tornvale after it locks. Master password remains available as fallback.",
  TouchIDUnlockUnavailable: "Touch ID unlock is not available on this device.",
  TouchIDUnlockEnabled: "Touch ID unlock has been enabled.",
  TouchIDUnlockDisabled: "Touch ID unlock has been disabled.",
  TouchIDUnlockUpdateFailed: "Could not update Touch ID unlock.",
  ...labels("Diagnostics"),
  ExportLogsDesc: "Save application logs for troubleshooting",
  LogFilePath: "Log file",
  OpenLogFolder: "Open log folder",
  LogsPathCopied: "Log path copied",
  LogsPathCopyFailed: "Could not copy log path",
  LogsPathOpenFailed: "Could not open log location",

  // Update card
  Restarting: "Restarting...",
  ...labels("Retry"),
};

export type TranslationKey = keyof typeof en;
