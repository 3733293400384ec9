// The look check's walk with the desktop's large text (look/largeText.mjs): the
// client list's rows, no sideways scrolling, every dialog's Tab stops in view and
// the small targets, light and dark, at ×1.25, ×1.5 and ×2 in both window sizes.
// A check of its own so that it runs beside the other pages' look.
process.env.LOOK_WALKS = "large-text";
await import("./window-look.mjs");
