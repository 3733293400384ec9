import { afterEach, describe, expect, it } from "vitest";
import { cleanup, render, screen } from "@testing-library/react";
import { setBridge } from "../../lib/bridge";
import { fakeBridge } from "../../lib/testBridge";
import { AboutPage } from "./AboutPage";

afterEach(() => {
  cleanup();
  setBridge(null);
});

describe("AboutPage", () => {
  it("states what this Linux build needs", async () => {
    setBridge(fakeBridge());
    const { container } = render(<AboutPage />);
    expect(await screen.findByText("1.4.0")).toBeTruthy();
    const rows = [...container.querySelectorAll("dl > div")].map((row) => [
      row.querySelector("dt")?.textContent,
      row.querySelector("dd")?.textContent,
    ]);
    expect(rows).toEqual([
      ["Operating system", "Linux, 64-bit: Debian 12 or later"],
      ["Other software", "GTK 3 and WebKitGTK 4.1 from the distribution; the set-up installs them"],
      ["Disk space", "About 3 MB, plus your data"],
      ["Memory", "4 GB RAM or more recommended"],
      ["Internet", "Not needed. Only used when you open a Google Calendar link"],
      ["Administrator rights", "Not needed; installs for the current user (only the distribution's packages need them)"],
    ]);
    expect(screen.getByText("Follows your desktop or your choice, and works fully from the keyboard.")).toBeTruthy();
    expect(container.textContent).not.toMatch(/Windows|WebView2/);
  });
});
