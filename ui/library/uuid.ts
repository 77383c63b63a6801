// Identifiers made on this computer (attempt ids, highlight ids, idempotency keys,
// assessment references): random UUIDs of version 4 in canonical lower-case text.

/** The parts of the platform's crypto object the generator uses. */
export type RandomSource = Pick<Crypto, "getRandomValues"> & { randomUUID?: () => string };

function fromBytes(bytes: Uint8Array): string {
  // Version 4 in the high nibble of byte 6, variant binary 10 in the top bits of byte 8.
  bytes[6] = ((bytes[6] ?? 0) & 0x0f) | 0x40;
  bytes[8] = ((bytes[8] ?? 0) & 0x3f) | 0x80;
  const hex = Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

/** A new UUID version 4: the platform's generator when it has one, else 16 secure random bytes. */
export function uuid(source: RandomSource = globalThis.crypto): string {
  if (typeof source.randomUUID === "function") return source.randomUUID().toLowerCase();
  return fromBytes(source.getRandomValues(new Uint8Array(16)));
}

const CANONICAL = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

/** Whether text is a version 4 UUID in canonical lower-case form. */
export function isUuid(text: string): boolean {
  return CANONICAL.test(text);
}
