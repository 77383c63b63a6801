// Centre answers shared by the centre client's tests; the bridge double that serves
// them is the one in shell/testing.ts.

/** The answer of a centre that accepts the token. */
export const ME = {
  status: 200,
  body: { success: true, data: { centre_name: "Demo Centre", candidate_name: "", ai_writing_assessment: true } },
};
