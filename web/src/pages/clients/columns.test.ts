import { describe, expect, it } from "vitest";
import { listColumns } from "./columns";
import type { Field } from "../../lib/types";

function field(id: number, kind: Field["kind"], showInList = true): Field {
  return { id, key: `f${id}`, label: `F${id}`, kind, required: false, showInList, options: [], position: id, archived: false };
}

describe("listColumns", () => {
  it.each<[string, Field[], string[]]>([
    ["no fields", [], ["lastVisit", "nextVisit"]],
    ["no drop-down", [field(1, "text"), field(2, "phone")], ["f1", "f2", "lastVisit", "nextVisit"]],
    [
      "the third list field a drop-down",
      [field(1, "text"), field(2, "phone"), field(3, "select"), field(4, "email")],
      ["f1", "f2", "lastVisit", "nextVisit", "f3", "f4"],
    ],
    [
      "a drop-down outside the list does not count",
      [field(1, "text"), field(2, "select", false), field(3, "number"), field(4, "select")],
      ["f1", "f3", "lastVisit", "nextVisit", "f4"],
    ],
    ["a drop-down first", [field(1, "select"), field(2, "text")], ["lastVisit", "nextVisit", "f1", "f2"]],
  ])("%s", (_, fields, keys) => {
    expect(listColumns(fields).map((f) => f.key)).toEqual(keys);
  });
});
