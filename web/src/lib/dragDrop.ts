// A file dropped anywhere on the window would otherwise make the web view
// open it in place of the page. Drops are refused at window level unless a
// drop zone below took the event first (its own dragover/drop handler called
// preventDefault) or the target sits inside an element marked as a drop zone.

export const kDropZoneAttribute = "data-drop-zone";

function cancelStrayDrop(event: DragEvent): void {
  if (event.defaultPrevented) return;
  const target = event.target;
  if (target instanceof Element && target.closest(`[${kDropZoneAttribute}]`)) return;
  event.preventDefault();
  if (event.dataTransfer) event.dataTransfer.dropEffect = "none";
}

export function installDropGuard(target: Window = window): void {
  target.addEventListener("dragover", cancelStrayDrop);
  target.addEventListener("drop", cancelStrayDrop);
}
