import { describe, expect, it, vi } from "vitest";
import { createReporter, describeErrorEvent, describeRejection } from "./errorReport";

function reporter() {
  let now = 10_000;
  const sent: [string, string | undefined][] = [];
  const logged = vi.fn();
  const send = vi.fn((m: string, d: string | undefined) => {
    sent.push([m, d]);
    return Promise.resolve(null);
  });
  const report = createReporter({ send, now: () => now, logged });
  return { report, sent, logged, send, at: (t: number) => (now = 10_000 + t) };
}

describe("error report limits", () => {
  it.each([
    ["the same message within 1000 ms goes once", [[0, "a"], [999, "a"]], ["a"]],
    ["the same message 1000 ms apart goes twice", [[0, "a"], [1000, "a"]], ["a", "a"]],
    ["every 500 ms, every second one goes", [[0, "a"], [500, "a"], [1000, "a"], [1500, "a"], [2000, "a"]], ["a", "a", "a"]],
    ["two different messages both go", [[0, "a"], [1, "b"], [2, "a"]], ["a", "b", "a"]],
    ["an empty message is sent as Unknown error", [[0, ""]], ["Unknown error"]],
  ] as const)("%s", (_name, reports, expected) => {
    const r = reporter();
    for (const [t, m] of reports) {
      r.at(t);
      r.report(m);
    }
    expect(r.sent.map(([m]) => m)).toEqual(expected);
  });

  it("announces a stored report and stays quiet on a refused one", async () => {
    const r = reporter();
    r.report("a", "detail");
    await Promise.resolve();
    await Promise.resolve();
    expect(r.logged).toHaveBeenCalledTimes(1);
    expect(r.sent).toEqual([["a", "detail"]]);
    r.send.mockImplementationOnce(() => Promise.reject("Too many reports"));
    r.at(5000);
    r.report("b");
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(r.logged).toHaveBeenCalledTimes(1);
  });
});

describe("describing failures", () => {
  const cyclic: Record<string, unknown> = {};
  cyclic.self = cyclic;
  const error = new Error("boom");

  it.each([
    ["an error", error, ["boom", error.stack]],
    ["a text", "plain", ["plain", undefined]],
    ["an object", { a: 1 }, ['{"a":1}', undefined]],
    ["no reason", undefined, [undefined, undefined]],
    ["a cycle", cyclic, ["[object Object]", undefined]],
    ["a BigInt", 10n, ["10", undefined]],
  ])("a rejection with %s", (_name, reason, expected) => {
    expect(describeRejection(reason)).toEqual(expected);
  });

  it("an error event with and without an error object", () => {
    const withError = new ErrorEvent("error", { message: "m", error, filename: "f.js", lineno: 3 });
    expect(describeErrorEvent(withError)).toEqual(["m", error.stack]);
    const without = new ErrorEvent("error", { message: "m", filename: "f.js", lineno: 3 });
    expect(describeErrorEvent(without)).toEqual(["m", "f.js:3"]);
  });
});
