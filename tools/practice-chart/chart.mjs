// Renders a practice test's Writing Task 1 line graph as SVG text. The
// output depends only on the data, so the same data always gives the same file.

const WIDTH = 960;
const HEIGHT = 640;
const PLOT = { left: 96, right: 660, top: 112, bottom: 540 };
const FONT = "DejaVu Sans, Helvetica, Arial, sans-serif";
// Colours that stay apart for the common colour-vision differences, each with
// its own marker and dash pattern so the lines can be told apart in grey too.
const STYLES = [
  { colour: "#1f5fa8", marker: "circle", dash: "" },
  { colour: "#d1495b", marker: "square", dash: "10 6" },
  { colour: "#2e8b57", marker: "triangle", dash: "3 5" },
  { colour: "#c77d00", marker: "diamond", dash: "14 5 3 5" },
];

const escape = (text) =>
  String(text).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");
const fixed = (n) => Number(n.toFixed(2)).toString();

function marker(kind, cx, cy, colour) {
  const r = 6;
  const at = (points) => points.map(([px, py]) => `${fixed(cx + px)},${fixed(cy + py)}`).join(" ");
  switch (kind) {
    case "square":
      return `<rect x="${fixed(cx - r)}" y="${fixed(cy - r)}" width="${2 * r}" height="${2 * r}" fill="${colour}"/>`;
    case "triangle":
      return `<polygon points="${at([[0, -r - 1], [r + 1, r], [-r - 1, r]])}" fill="${colour}"/>`;
    case "diamond":
      return `<polygon points="${at([[0, -r - 1], [r + 1, 0], [0, r + 1], [-r - 1, 0]])}" fill="${colour}"/>`;
    default:
      return `<circle cx="${fixed(cx)}" cy="${fixed(cy)}" r="${r}" fill="${colour}"/>`;
  }
}

/** The SVG document of a line graph with a title, axis labels and a legend. */
export function renderChart(data) {
  const maxValue = Math.max(...data.series.flatMap((series) => series.values));
  // Optional in the data: the value axis's label, the legend's title, the step of
  // the labelled grid lines and of the faint ones between them.
  const step = data.step ?? 5;
  const minor = data.minor ?? 1;
  const top = Math.ceil(maxValue / step) * step;
  const x = (index) => PLOT.left + ((PLOT.right - PLOT.left) * index) / (data.years.length - 1);
  const y = (value) => PLOT.bottom - ((PLOT.bottom - PLOT.top) * value) / top;

  const parts = [];
  parts.push(
    `<svg xmlns="http://www.w3.org/2000/svg" width="${WIDTH}" height="${HEIGHT}" viewBox="0 0 ${WIDTH} ${HEIGHT}" role="img" aria-labelledby="title desc" font-family="${FONT}">`,
    `<title id="title">${escape(data.title)}</title>`,
    `<desc id="desc">${escape(`${data.subtitle}, in ${data.unit}, ${data.years[0]} to ${data.years.at(-1)}.`)}</desc>`,
    `<rect width="${WIDTH}" height="${HEIGHT}" fill="#ffffff"/>`,
    `<text x="${WIDTH / 2}" y="44" text-anchor="middle" font-size="26" font-weight="bold" fill="#1a1a1a">${escape(data.title)}</text>`,
    `<text x="${WIDTH / 2}" y="76" text-anchor="middle" font-size="17" fill="#444444">${escape(data.subtitle)}</text>`,
  );

  // Grid lines and the value axis: a faint line every `minor`, a labelled one every `step`.
  for (let value = minor; value < top; value += minor) {
    if (value % step === 0) continue;
    const gy = fixed(y(value));
    parts.push(`<line x1="${PLOT.left}" y1="${gy}" x2="${PLOT.right}" y2="${gy}" stroke="#f0f0f0" stroke-width="1"/>`);
  }
  for (let value = 0; value <= top; value += step) {
    const gy = fixed(y(value));
    const stroke = value === 0 ? "#333333" : "#d9d9d9";
    parts.push(
      `<line x1="${PLOT.left}" y1="${gy}" x2="${PLOT.right}" y2="${gy}" stroke="${stroke}" stroke-width="${value === 0 ? 2 : 1}"/>`,
      `<text x="${PLOT.left - 12}" y="${gy}" dy="6" text-anchor="end" font-size="16" fill="#333333">${value}</text>`,
    );
  }
  parts.push(
    `<line x1="${PLOT.left}" y1="${PLOT.top}" x2="${PLOT.left}" y2="${PLOT.bottom}" stroke="#333333" stroke-width="2"/>`,
    `<text transform="translate(32 ${(PLOT.top + PLOT.bottom) / 2}) rotate(-90)" text-anchor="middle" font-size="17" fill="#1a1a1a">${escape(data.axis ?? "Hours per week")}</text>`,
  );

  // The year axis.
  data.years.forEach((year, index) => {
    const tx = fixed(x(index));
    parts.push(
      `<line x1="${tx}" y1="${PLOT.bottom}" x2="${tx}" y2="${PLOT.bottom + 8}" stroke="#333333" stroke-width="2"/>`,
      `<text x="${tx}" y="${PLOT.bottom + 30}" text-anchor="middle" font-size="16" fill="#333333">${year}</text>`,
    );
  });
  parts.push(
    `<text x="${(PLOT.left + PLOT.right) / 2}" y="${PLOT.bottom + 66}" text-anchor="middle" font-size="17" fill="#1a1a1a">Year</text>`,
  );

  // The lines, then the legend beside the plot.
  data.series.forEach((series, index) => {
    const style = STYLES[index % STYLES.length];
    const points = series.values.map((value, i) => `${fixed(x(i))},${fixed(y(value))}`).join(" ");
    const dash = style.dash ? ` stroke-dasharray="${style.dash}"` : "";
    parts.push(
      `<polyline points="${points}" fill="none" stroke="${style.colour}" stroke-width="3.5" stroke-linejoin="round"${dash}/>`,
      ...series.values.map((value, i) => marker(style.marker, x(i), y(value), style.colour)),
    );
  });
  const legendX = PLOT.right + 36;
  parts.push(`<text x="${legendX}" y="${PLOT.top + 4}" font-size="17" font-weight="bold" fill="#1a1a1a">${escape(data.legend ?? "Activity")}</text>`);
  data.series.forEach((series, index) => {
    const style = STYLES[index % STYLES.length];
    const ly = PLOT.top + 40 + index * 40;
    const dash = style.dash ? ` stroke-dasharray="${style.dash}"` : "";
    parts.push(
      `<line x1="${legendX}" y1="${ly}" x2="${legendX + 44}" y2="${ly}" stroke="${style.colour}" stroke-width="3.5"${dash}/>`,
      marker(style.marker, legendX + 22, ly, style.colour),
      `<text x="${legendX + 56}" y="${ly}" dy="6" font-size="16" fill="#1a1a1a">${escape(series.name)}</text>`,
    );
  });
  parts.push("</svg>");

  return parts.join("\n") + "\n";
}

/**
 * The plain-text account of the chart that goes to the writing assessor with the
 * task: the lines of Task 1's chart description in the test's writing.txt.
 */
export function chartDescription(data) {
  const rows = data.series.map(
    (series) =>
      `${series.name}: ` + series.values.map((value, index) => `${data.years[index] ?? "?"} ${value}`).join(", ") + ".",
  );
  return [
    `Line graph titled "${data.title}". ${data.subtitle}, in ${data.unit}, for the years ${data.years.join(", ")}.`,
    ...rows,
  ];
}
