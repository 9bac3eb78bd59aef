import { useEffect, useRef, type RefObject } from "react";

/** False once the component has left the screen, so late answers can be dropped. */
export function useShownRef(): RefObject<boolean> {
  const shown = useRef(true);
  useEffect(() => {
    shown.current = true;
    return () => {
      shown.current = false;
    };
  }, []);
  return shown;
}
