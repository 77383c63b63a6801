// The page-side loop the byte benchmarks share, as source text to put into a page
// script: inPieces(size, piece, inFlight, move) runs move(start, end) over [0, size)
// in pieces of `piece` bytes, `inFlight` of them at once, each asked for when an
// earlier one has finished, as the bridge does.

export const inPiecesSource = `
const inPieces = (size, piece, inFlight, move) => {
  let next = 0;
  const worker = async () => {
    while (next < size) {
      const start = next;
      const end = Math.min(size, start + piece);
      next = end;
      await move(start, end);
    }
  };
  return Promise.all(Array.from({ length: inFlight }, worker));
};
`;
