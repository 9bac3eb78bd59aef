// The application's identity as the window host reports it ("plugin:app|…").
import { invoke } from "./bridge";

export const getName = (): Promise<string> => invoke<string>("plugin:app|name");
export const getVersion = (): Promise<string> => invoke<string>("plugin:app|version");
export const getIdentifier = (): Promise<string> => invoke<string>("plugin:app|identifier");
/** The window host's own version, apart from the application's. */
export const getHostVersion = (): Promise<string> => invoke<string>("plugin:app|host_version");
/** How this copy was installed ("deb", "rpm", "appimage"), when the host can tell. */
export const getBundleType = (): Promise<string | null> => invoke<string | null>("plugin:app|bundle_type");
