// The line icons of the interface, drawn on a 24 by 24 grid. Every icon is a list of
// path outlines stroked in the current text colour with round caps and joins, so an
// icon takes the colour and weight of the text around it.

function circle(cx: number, cy: number, r: number): string {
  return `M${cx - r} ${cy}a${r} ${r} 0 1 0 ${2 * r} 0a${r} ${r} 0 1 0 ${-2 * r} 0`;
}

function rect(x: number, y: number, w: number, h: number, r: number): string {
  return (
    `M${x + r} ${y}h${w - 2 * r}a${r} ${r} 0 0 1 ${r} ${r}v${h - 2 * r}a${r} ${r} 0 0 1 ${-r} ${r}` +
    `h${-(w - 2 * r)}a${r} ${r} 0 0 1 ${-r} ${-r}v${-(h - 2 * r)}a${r} ${r} 0 0 1 ${r} ${-r}z`
  );
}

// A cog wheel: `teeth` flat-topped teeth between an inner and an outer radius.
function cog(cx: number, cy: number, outer: number, inner: number, teeth: number): string {
  const step = (Math.PI * 2) / teeth;
  const points: string[] = [];
  const at = (radius: number, angle: number): string =>
    `${(cx + radius * Math.cos(angle)).toFixed(2)} ${(cy + radius * Math.sin(angle)).toFixed(2)}`;
  for (let i = 0; i < teeth; i++) {
    const a = i * step;
    points.push(
      at(inner, a - step * 0.32),
      at(outer, a - step * 0.18),
      at(outer, a + step * 0.18),
      at(inner, a + step * 0.32),
    );
  }
  return `M${points.join("L")}z`;
}

const page = "M14 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8z";
const pageFold = "M14 3v5h5";
const speaker = "M11 5 6 9H3v6h3l5 4z";

export const icons = {
  home: ["M3 10.5 12 3l9 7.5", "M5 9v11a1 1 0 0 0 1 1h4v-6h4v6h4a1 1 0 0 0 1-1V9"],
  drafts: [
    "M8 3h7l4 4v10a2 2 0 0 1-2 2H8a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2z",
    "M4 7v12a3 3 0 0 0 3 3h8",
    "M9 11h6",
    "M9 14.5h4",
  ],
  layers: ["M12 3 2 8l10 5 10-5z", "M2 12.5l10 5 10-5", "M2 16.5l10 5 10-5"],
  settings: [cog(12, 12, 9.5, 7, 8), circle(12, 12, 3)],
  info: [circle(12, 12, 9), "M12 11v5", "M12 8h.01"],
  key: [circle(8, 15, 4), "M10.9 12.1 20 3", "M16.5 6.5l3 3", "M14 9l2 2"],
  lock: [rect(5, 11, 14, 10, 2), "M8 11V7a4 4 0 0 1 8 0v4"],
  sun: [
    circle(12, 12, 4),
    "M12 2v2",
    "M12 20v2",
    "M4.9 4.9l1.4 1.4",
    "M17.7 17.7l1.4 1.4",
    "M2 12h2",
    "M20 12h2",
    "M4.9 19.1l1.4-1.4",
    "M17.7 6.3l1.4-1.4",
  ],
  moon: ["M20 14.5A8 8 0 1 1 9.5 4a6.5 6.5 0 0 0 10.5 10.5z"],
  monitor: [rect(3, 4, 18, 12, 2), "M8 20h8", "M12 16v4"],
  globe: [circle(12, 12, 9), "M3 12h18", "M12 3a14 14 0 0 1 0 18", "M12 3a14 14 0 0 0 0 18"],
  sparkle: ["M11 3l1.9 5.1L18 10l-5.1 1.9L11 17l-1.9-5.1L4 10l5.1-1.9z", "M18.5 15v6", "M15.5 18h6"],
  trend: ["M3 17l6-6 4 4 8-8", "M15 7h6v6"],
  flame: ["M12 22a7 7 0 0 0 7-7c0-4-3-6-4-10-2 2-3 4-3 6-1-1-2-2-2-4-2 2-5 5-5 8a7 7 0 0 0 7 7z"],
  feather: ["M20 4c-7 0-13 4-14 13", "M4 20l2-3", "M6 17c7 0 12-4 14-13", "M9.5 13H15"],
  envelope: [rect(3, 5, 18, 14, 2), "M3.5 7 12 13l8.5-6"],
  chart: ["M4 20h16", "M7 16v-5", "M12 16V6", "M17 16V9"],
  award: [circle(12, 9, 6), "M8.5 13.8 7 22l5-3 5 3-1.5-8.2"],
  essay: [page, pageFold, "M9 9h2", "M9 13h6", "M9 17h6"],
  check: ["M5 12.5l4.5 4.5L19 7.5"],
  checkCircle: [circle(12, 12, 9), "M8 12.5l3 3 5-6"],
  alert: ["M10.3 4.2 2.6 18a2 2 0 0 0 1.7 3h15.4a2 2 0 0 0 1.7-3L13.7 4.2a2 2 0 0 0-3.4 0z", "M12 9v4", "M12 17h.01"],
  alertCircle: [circle(12, 12, 9), "M12 8v5", "M12 16h.01"],
  refresh: ["M20 12a8 8 0 0 1-14.6 4.5", "M4 12a8 8 0 0 1 14.6-4.5", "M19 3v4.5h-4.5", "M5 21v-4.5h4.5"],
  wifiOff: [
    "M3 3l18 18",
    "M8.5 16.4a5 5 0 0 1 6-.8",
    "M5 12.6a10 10 0 0 1 4.7-2.5",
    "M19 12.6a10 10 0 0 0-2.4-1.7",
    "M2 8.8a15 15 0 0 1 4.3-2.7",
    "M22 8.8A15 15 0 0 0 11 5",
    "M12 20h.01",
  ],
  logout: ["M9 21H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2h4", "M16 17l5-5-5-5", "M21 12H9"],
  external: ["M18 13v6a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V8a2 2 0 0 1 2-2h6", "M15 3h6v6", "M10 14 21 3"],
  arrowLeft: ["M19 12H5", "M12 19l-7-7 7-7"],
  arrowRight: ["M5 12h14", "M12 5l7 7-7 7"],
  arrowUpRight: ["M7 17 17 7", "M8 7h9v9"],
  calendar: [rect(3, 5, 18, 16, 2), "M3 10h18", "M8 3v4", "M16 3v4"],
  clock: [circle(12, 12, 9), "M12 7v5l3 2"],
  pdf: [
    page,
    pageFold,
    "M8 18v-4h1.4a1.2 1.2 0 0 1 0 2.4H8",
    "M12 14v4h.6a2 2 0 0 0 0-4z",
    "M16 18v-4h2",
    "M16 16h1.5",
  ],
  file: [page, pageFold],
  code: ["M8 7l-5 5 5 5", "M16 7l5 5-5 5", "M14 4l-4 16"],
  type: ["M4 7V5h16v2", "M12 5v14", "M9 19h6"],
  shuffle: ["M16 3h5v5", "M4 20 21 3", "M21 16v5h-5", "M15 15l6 6", "M4 4l5 5"],
  edit: ["M12 20h9", "M16.5 3.5a2.1 2.1 0 0 1 3 3L7 19l-4 1 1-4z"],
  trash: [
    "M3 6h18",
    "M8 6V4a1 1 0 0 1 1-1h6a1 1 0 0 1 1 1v2",
    "M19 6l-1 14a2 2 0 0 1-2 2H8a2 2 0 0 1-2-2L5 6",
    "M10 11v6",
    "M14 11v6",
  ],
  copy: [rect(9, 9, 12, 12, 2), "M5 15H4a1 1 0 0 1-1-1V4a1 1 0 0 1 1-1h10a1 1 0 0 1 1 1v1"],
  folder: ["M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v9a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z"],
  save: ["M5 3h11l5 5v11a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2z", "M17 21v-7H7v7", "M7 3v4h7"],
  download: ["M12 3v12", "M7 10l5 5 5-5", "M4 17v2a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2v-2"],
  share: [circle(18, 5, 3), circle(6, 12, 3), circle(18, 19, 3), "M8.6 13.5l6.8 4", "M15.4 6.5l-6.8 4"],
  plus: ["M12 5v14", "M5 12h14"],
  close: ["M6 6l12 12", "M18 6 6 18"],
  minimize: ["M5 12h14"],
  maximize: [rect(5, 5, 14, 14, 1.5)],
  menu: ["M4 6h16", "M4 12h16", "M4 18h16"],
  more: [circle(5, 12, 1), circle(12, 12, 1), circle(19, 12, 1)],
  chevronDown: ["M6 9l6 6 6-6"],
  chevronRight: ["M9 6l6 6-6 6"],
  chevronLeft: ["M15 6l-6 6 6 6"],
  search: [circle(11, 11, 7), "M20 20l-3.9-3.9"],
  command: ["M15 6a3 3 0 1 1 3 3H6a3 3 0 1 1 3-3v12a3 3 0 1 1-3-3h12a3 3 0 1 1-3 3z"],
  focus: [
    "M4 8V5a1 1 0 0 1 1-1h3",
    "M16 4h3a1 1 0 0 1 1 1v3",
    "M20 16v3a1 1 0 0 1-1 1h-3",
    "M8 20H5a1 1 0 0 1-1-1v-3",
    circle(12, 12, 3),
  ],
  outline: ["M4 6h16", "M10 12h10", "M10 18h10", "M6 9v9h2", "M6 12h2"],
  panel: [rect(3, 4, 18, 16, 2), "M15 4v16"],
  panelLeft: [rect(3, 4, 18, 16, 2), "M9 4v16"],
  play: ["M7 4.5v15a1 1 0 0 0 1.5.9l12-7.5a1 1 0 0 0 0-1.7l-12-7.5A1 1 0 0 0 7 4.5z"],
  pause: [rect(6, 4, 4, 16, 1), rect(14, 4, 4, 16, 1)],
  reset: ["M3 12a9 9 0 1 0 2.6-6.4", "M3 4v5h5"],
  undo: ["M9 14 4 9l5-5", "M4 9h11a5 5 0 0 1 0 10h-4"],
  redo: ["M15 14l5-5-5-5", "M20 9H9a5 5 0 0 0 0 10h4"],
  bold: ["M7 5h6a3.5 3.5 0 0 1 0 7H7z", "M7 12h7a3.5 3.5 0 0 1 0 7H7z"],
  italic: ["M10 5h8", "M6 19h8", "M14 5l-4 14"],
  underline: ["M7 4v6a5 5 0 0 0 10 0V4", "M5 20h14"],
  strike: [
    "M5 12h14",
    "M16 6.5A4 4 0 0 0 12.5 5h-1A3.5 3.5 0 0 0 8 8.5c0 1.5 1 2.6 2.5 3",
    "M8 17a4 4 0 0 0 3.5 2h1a3.5 3.5 0 0 0 3.4-4.2",
  ],
  list: ["M9 6h11", "M9 12h11", "M9 18h11", circle(4.5, 6, 0.8), circle(4.5, 12, 0.8), circle(4.5, 18, 0.8)],
  orderedList: ["M10 6h10", "M10 12h10", "M10 18h10", "M4.5 4H6v5", "M4.5 9h3", "M4 14.5a1.5 1.5 0 0 1 3 .5L4 19h3"],
  quote: ["M5 17c2-1 4-3 4-7V7H5v4h4", "M15 17c2-1 4-3 4-7V7h-4v4h4"],
  heading: ["M6 4v16", "M18 4v16", "M6 12h12"],
  link: ["M10 14a4 4 0 0 0 5.7 0l3-3a4 4 0 0 0-5.7-5.7l-1 1", "M14 10a4 4 0 0 0-5.7 0l-3 3a4 4 0 0 0 5.7 5.7l1-1"],
  alignLeft: ["M4 6h16", "M4 10h10", "M4 14h16", "M4 18h10"],
  alignCenter: ["M4 6h16", "M7 10h10", "M4 14h16", "M7 18h10"],
  note: [
    "M5 3h14a2 2 0 0 1 2 2v10l-6 6H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2z",
    "M21 15h-4a2 2 0 0 0-2 2v4",
    "M7 8h10",
    "M7 12h6",
  ],
  target: [circle(12, 12, 9), circle(12, 12, 5), circle(12, 12, 1)],
  bookOpen: ["M2 5h6a4 4 0 0 1 4 4v12a3 3 0 0 0-3-3H2z", "M22 5h-6a4 4 0 0 0-4 4v12a3 3 0 0 1 3-3h7z"],
  history: ["M3 12a9 9 0 1 0 2.6-6.4L3 8", "M3 3v5h5", "M12 7v5l3 2"],
  eye: ["M2 12s3.5-7 10-7 10 7 10 7-3.5 7-10 7S2 12 2 12z", circle(12, 12, 3)],
  wand: ["M3 21 14 10", "M12.5 8.5l3 3", "M18 3v4", "M16 5h4", "M20 11v3", "M18.5 12.5h3"],
  pin: ["M12 21s-7-6.2-7-11.5a7 7 0 0 1 14 0C19 14.8 12 21 12 21z", circle(12, 9.5, 2.5)],
  sliders: [
    "M4 6h9",
    "M17 6h3",
    circle(15, 6, 2),
    "M4 12h3",
    "M11 12h9",
    circle(9, 12, 2),
    "M4 18h11",
    "M19 18h1",
    circle(17, 18, 2),
  ],
  door: ["M3 21h18", "M6 21V4a1 1 0 0 1 1-1h10a1 1 0 0 1 1 1v17", "M14.5 11v2"],
  headphones: [
    "M3 18v-6a9 9 0 0 1 18 0v6",
    "M21 19a2 2 0 0 1-2 2h-1a2 2 0 0 1-2-2v-3a2 2 0 0 1 2-2h3z",
    "M3 19a2 2 0 0 0 2 2h1a2 2 0 0 0 2-2v-3a2 2 0 0 0-2-2H3z",
  ],
  flag: ["M5 21V4", "M5 4h12l-2.5 4.5L17 13H5"],
  volume: [speaker, "M15.5 8.5a5 5 0 0 1 0 7", "M18.5 5.5a9 9 0 0 1 0 13"],
  volumeOff: [speaker, "M16 9l6 6", "M22 9l-6 6"],
  highlighter: ["M9 11l-5 5v3h3l5-5", "M9 11l7-7a2.1 2.1 0 0 1 3 3l-7 7z", "M3 21h8"],
  grid: [rect(3, 3, 7, 7, 1), rect(14, 3, 7, 7, 1), rect(3, 14, 7, 7, 1), rect(14, 14, 7, 7, 1)],
  eyeOff: [
    "M3 3l18 18",
    "M10.6 6.1A9.7 9.7 0 0 1 12 6c6.5 0 10 6 10 6a17 17 0 0 1-3 3.6",
    "M6.6 6.6C3.7 8.4 2 12 2 12s3.5 7 10 7a9.6 9.6 0 0 0 5.4-1.6",
    "M9.9 9.9a3 3 0 0 0 4.2 4.2",
  ],
  contrast: [circle(12, 12, 9), "M12 3v18", "M12 7.5h6.5", "M12 12h8", "M12 16.5h6.5"],
  mic: [rect(9, 3, 6, 11, 3), "M5 11a7 7 0 0 0 14 0", "M12 18v3", "M9 21h6"],
  pen: ["M12 19l7-7 3 3-7 7z", "M18 13l-1.5-7.5L2 2l3.5 14.5L13 18z", "M2 2l7.6 7.6", circle(11, 11, 2)],
  hourglass: [
    "M6 2h12",
    "M6 22h12",
    "M7 2v3.5a5 5 0 0 0 2.5 4.3L12 12l2.5-2.2A5 5 0 0 0 17 5.5V2",
    "M7 22v-3.5a5 5 0 0 1 2.5-4.3L12 12l2.5 2.2a5 5 0 0 1 2.5 4.3V22",
  ],
  listChecks: ["M3 6l2 2 3.5-3.5", "M3 16l2 2 3.5-3.5", "M12 7h9", "M12 17h9"],
  x: ["M7 7l10 10", "M17 7 7 17"],
} as const satisfies Record<string, readonly string[]>;

export type IconName = keyof typeof icons;
