// A single-page app: everything renders in the window, nothing on a server.
export const ssr = false;
export const prerender = false;
