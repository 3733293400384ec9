import { configure } from "@testing-library/react";

// A screen that loads its page lazily can take over a second to appear on a busy
// machine; the default second of waiting then fails a test that is right.
configure({ asyncUtilTimeout: 5_000 });
