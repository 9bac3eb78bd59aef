import { useCallback } from "react";
import { useTranslation } from "react-i18next";
import { useUiStore } from "../../platform/uiStore";

export interface ClipboardCopy {
  /** Writes the text to the system clipboard and reports the outcome as a toast; true when written. */
  copy(text: string): Promise<boolean>;
}

export function useClipboardCopy(): ClipboardCopy {
  const { t } = useTranslation();
  const addNotification = useUiStore((state) => state.addNotification);

  const copy = useCallback(
    async (text: string) => {
      try {
        // Outside a secure context the clipboard object is missing; that lands here too.
        await navigator.clipboard.writeText(text);
      } catch {
        addNotification("error", t("FailedToCopy"));
        return false;
      }
      addNotification("success", t("Copied"));
      return true;
    },
    [addNotification, t],
  );

  return { copy };
}
