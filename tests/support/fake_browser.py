#!/usr/bin/env python3
"""A stand-in for the user's browser during sign-in tests.

Given the authorize URL, it comes back to the URL's redirect_uri the way Microsoft would. The mode
(FAKE_BROWSER_MODE) picks the outcome: complete, deny, deny_without_state, wrong_state or abandon.
The code it brings back carries the PKCE challenge so the fixture can check the verifier. It
returns at once, as a browser does, and answers in the background.
"""
import os
import sys
import urllib.error
import urllib.parse
import urllib.request


def main():
    url = urllib.parse.urlsplit(sys.argv[1])
    query = dict(urllib.parse.parse_qsl(url.query))
    mode = os.environ.get("FAKE_BROWSER_MODE", "complete")
    if mode == "abandon":
        return
    redirect = query["redirect_uri"]
    state = query["state"]
    if mode == "complete":
        params = {"code": "challenge:" + query["code_challenge"] + "/c", "state": state}
    elif mode == "wrong_state":
        params = {"code": "challenge:x/c", "state": state.upper()}
    elif mode == "deny":
        params = {"error": "access_denied", "error_description": "The user said no", "state": state}
    else:  # deny_without_state
        params = {"error": "access_denied", "error_description": "forged"}
    target = redirect + "?" + urllib.parse.urlencode(params, quote_via=urllib.parse.quote)
    try:
        with urllib.request.urlopen(target, timeout=30) as reply:
            page = reply.read().decode()
    except urllib.error.HTTPError as e:
        page = "HTTP %d" % e.code
    except Exception as e:  # noqa: BLE001 - recorded for the test to see
        page = "failed: %s" % e
    out = os.environ.get("FAKE_BROWSER_OUT")
    if out:
        with open(out, "w", encoding="utf-8") as f:
            f.write(page)


if __name__ == "__main__":
    if os.fork() == 0:
        main()
        os._exit(0)
    sys.exit(0)
