import { describe, expect, it } from "vitest";
import { installDropGuard, kDropZoneAttribute } from "./dragDrop";

installDropGuard();

function drag(target: Element, type: string) {
  const event = new Event(type, { bubbles: true, cancelable: true }) as DragEvent;
  const transfer = { dropEffect: "copy" };
  Object.defineProperty(event, "dataTransfer", { value: transfer });
  target.dispatchEvent(event);
  return { prevented: event.defaultPrevented, effect: transfer.dropEffect };
}

describe("drop guard", () => {
  const plain = document.body.appendChild(document.createElement("div"));
  const zone = document.body.appendChild(document.createElement("div"));
  zone.setAttribute(kDropZoneAttribute, "");
  const inner = zone.appendChild(document.createElement("span"));
  const accepting = document.body.appendChild(document.createElement("div"));
  accepting.addEventListener("dragover", (e) => e.preventDefault());
  accepting.addEventListener("drop", (e) => e.preventDefault());

  it.each([
    ["a drop outside every zone is refused", plain, "dragover", { prevented: true, effect: "none" }],
    ["and so is its drop", plain, "drop", { prevented: true, effect: "none" }],
    ["a marked zone is left to itself", inner, "dragover", { prevented: false, effect: "copy" }],
    ["a zone that took the event keeps it", accepting, "dragover", { prevented: true, effect: "copy" }],
    ["and its drop", accepting, "drop", { prevented: true, effect: "copy" }],
  ])("%s", (_name, target, type, expected) => {
    expect(drag(target, type)).toEqual(expected);
  });
});
