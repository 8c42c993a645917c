/** The amber of "in progress" and of high energy. */
export const AMBER = "oklch(82.8% 0.189 84.429)";
