// A file dropped anywhere on the window would otherwise make the web view
// open it in place of the page. Only elements marked as drop zones take drops
// (they call preventDefault in their own dragover/drop handlers).

export const kDropZoneAttribute = "data-drop-zone";

function cancelStrayDrop(event: DragEvent): void {
  const target = event.target;
  if (target instanceof Element && target.closest(`[${kDropZoneAttribute}]`)) return;
  event.preventDefault();
  if (event.dataTransfer) event.dataTransfer.dropEffect = "none";
}

export function installDropGuard(): void {
  window.addEventListener("dragover", cancelStrayDrop);
  window.addEventListener("drop", cancelStrayDrop);
}
