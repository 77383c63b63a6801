// The centre address rule: an address typed by the student becomes the centre API's
// base URL (always ending in "/api/v1/"), or nothing when it cannot be used.

const LOOPBACK_START = /^(localhost|127\.0\.0\.1|\[::1\]|[^/?#:\s]*\.localhost)(:\d*)?(\/|$)/i;

export function isLoopbackHost(hostname: string): boolean {
  const host = hostname.toLowerCase();
  return host === "localhost" || host === "127.0.0.1" || host === "[::1]" || host.endsWith(".localhost");
}

export function centreBase(typed: string): string | null {
  let address = typed.trim();
  if (address === "") return null;
  // An address written with another scheme ("ftp://…") is refused, not taken for a host name.
  if (/^[a-z][a-z0-9+.-]*:\/\//i.test(address) && !/^https?:\/\//i.test(address)) return null;
  if (!/^https?:\/\//i.test(address)) address = (LOOPBACK_START.test(address) ? "http://" : "https://") + address;
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return null;
  }
  if (url.protocol !== "http:" && url.protocol !== "https:") return null;
  if (url.protocol === "http:" && !isLoopbackHost(url.hostname)) return null;
  let path = url.pathname.replace(/\/+$/, "");
  if (!path.endsWith("/api/v1")) path += "/api/v1";
  return `${url.protocol}//${url.host}${path}/`;
}
