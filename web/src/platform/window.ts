// The page's own window ("plugin:window|…"): the queries the page is granted,
// the maximise toggle, closing, and the close request it can hold back.
import { currentWindowLabel, invoke } from "./bridge";
import { listen, type UnlistenFn } from "./event";

/** Raised by the host when the user (or `close`) asks to close a window whose page listens. */
export const CLOSE_REQUESTED_EVENT = "tornvale://close-requested";

export interface PhysicalSize {
  width: number;
  height: number;
}

export interface PhysicalPosition {
  x: number;
  y: number;
}

export class CloseRequestedEvent {
  #prevented = false;

  constructor(readonly windowLabel: string) {}

  /** Keeps the window open; the handler closes it later itself. */
  preventDefault(): void {
    this.#prevented = true;
  }

  isPreventDefault(): boolean {
    return this.#prevented;
  }
}

export class AppWindow {
  constructor(readonly label: string) {}

  #call<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
    return invoke<T>(`plugin:window|${command}`, { label: this.label, ...args });
  }

  title(): Promise<string> {
    return this.#call("title");
  }
  isMaximized(): Promise<boolean> {
    return this.#call("is_maximized");
  }
  isFocused(): Promise<boolean> {
    return this.#call("is_focused");
  }
  isVisible(): Promise<boolean> {
    return this.#call("is_visible");
  }
  scaleFactor(): Promise<number> {
    return this.#call("scale_factor");
  }
  innerSize(): Promise<PhysicalSize> {
    return this.#call("inner_size");
  }
  outerPosition(): Promise<PhysicalPosition> {
    return this.#call("outer_position");
  }
  theme(): Promise<"light" | "dark"> {
    return this.#call("theme");
  }
  toggleMaximize(): Promise<void> {
    return this.#call("internal_toggle_maximize");
  }
  /** Asks to close: listeners of the close request are heard first. */
  close(): Promise<void> {
    return this.#call("close");
  }
  /** Closes without asking anyone. */
  destroy(): Promise<void> {
    return this.#call("destroy");
  }

  /**
   * Hears every close request of this window. Unless the handler calls
   * `preventDefault`, the window is destroyed once the handler has finished; a
   * handler that holds it back closes it later with `close` (which raises the
   * request again) or `destroy`.
   */
  onCloseRequested(handler: (event: CloseRequestedEvent) => void | Promise<void>): Promise<UnlistenFn> {
    return listen<null>(
      CLOSE_REQUESTED_EVENT,
      () => {
        const event = new CloseRequestedEvent(this.label);
        const decided = (async () => handler(event))();
        // The window follows the handler's decision even when the handler fails.
        void decided
          .catch((error: unknown) => console.error("close request handler failed", error))
          .then(() => (event.isPreventDefault() ? undefined : this.destroy()))
          .catch((error: unknown) => console.error("closing the window failed", error));
      },
      { target: this.label },
    );
  }
}

/** The window this page is shown in. */
export function getCurrentWindow(): AppWindow {
  return new AppWindow(currentWindowLabel());
}
