import { useEffect, useRef } from "react";

/** Tracks whether the component is still shown, so late answers change nothing of it. */
export function useMounted() {
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  return mounted;
}
