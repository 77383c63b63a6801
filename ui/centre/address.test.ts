import { describe, expect, it } from "vitest";
import { centreBase } from "./address";

describe("the centre address rule", () => {
  it.each([
    ["127.0.0.1:9000/", "http://127.0.0.1:9000/api/v1/"],
    ["localhost:8151", "http://localhost:8151/api/v1/"],
    ["LOCALHOST:8151", "http://localhost:8151/api/v1/"],
    ["centre.localhost/x", "http://centre.localhost/x/api/v1/"],
    ["[::1]:8151", "http://[::1]:8151/api/v1/"],
    ["http://[::1]/", "http://[::1]/api/v1/"],
    ["centre.example.uz", "https://centre.example.uz/api/v1/"],
    ["  centre.example.uz  ", "https://centre.example.uz/api/v1/"],
    ["HTTPS://Centre.Example.UZ/", "https://centre.example.uz/api/v1/"],
    ["https://centre.example.uz/api/v1/", "https://centre.example.uz/api/v1/"],
    ["https://centre.example.uz/api/v1///", "https://centre.example.uz/api/v1/"],
    ["https://centre.example.uz/school/", "https://centre.example.uz/school/api/v1/"],
    ["https://centre.example.uz/api/v1/?a=1#top", "https://centre.example.uz/api/v1/"],
    ["localhostile.uz", "https://localhostile.uz/api/v1/"],
  ])("%s gives %s", (typed, base) => {
    expect(centreBase(typed)).toBe(base);
  });

  it.each([
    "",
    "   ",
    "ftp://centre.example.uz",
    "file:///etc/passwd",
    "http://centre.example.uz",
    "http://192.168.1.5:8000",
    "https://",
    "http://exa mple",
  ])("%j gives nothing", (typed) => {
    expect(centreBase(typed)).toBeNull();
  });
});
