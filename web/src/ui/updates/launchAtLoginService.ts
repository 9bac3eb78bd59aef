// Starting the application at login: a desktop entry in the user's autostart
// folder, kept by the launch-at-login plug-in whose client is loaded on first use.

type AutostartClient = typeof import("../../platform/autostart");

async function loadClient(): Promise<AutostartClient | null> {
  try {
    return await import("../../platform/autostart");
  } catch {
    return null;
  }
}

export async function isLaunchAtLoginSupported(): Promise<boolean> {
  return (await loadClient()) !== null;
}

/** The plug-in's current state; false when it cannot be asked. */
export async function isLaunchAtLoginEnabled(): Promise<boolean> {
  const client = await loadClient();
  if (!client) return false;
  try {
    return await client.isEnabled();
  } catch {
    return false;
  }
}

export async function setLaunchAtLogin(enabled: boolean): Promise<void> {
  const client = await loadClient();
  if (!client) throw new Error("Autostart plugin is unavailable");
  await (enabled ? client.enable() : client.disable());
}
