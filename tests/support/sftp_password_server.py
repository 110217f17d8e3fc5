"""An SSH server with SFTP on asyncssh for the upload tests: password sign-in against the one
password given, the SFTP root confined to a folder. Prints its port, then serves until killed.

usage: sftp_password_server.py ROOT PASSWORD
"""
import asyncio
import sys

import asyncssh


def main() -> None:
    root, password = sys.argv[1], sys.argv[2]

    class Server(asyncssh.SSHServer):
        def begin_auth(self, username: str) -> bool:
            return True

        def password_auth_supported(self) -> bool:
            return True

        def validate_password(self, username: str, given: str) -> bool:
            return given == password

    async def serve() -> None:
        key = asyncssh.generate_private_key("ssh-ed25519")
        server = await asyncssh.create_server(
            Server, "127.0.0.1", 0, server_host_keys=[key],
            sftp_factory=lambda chan: asyncssh.SFTPServer(chan, chroot=root))
        print(server.sockets[0].getsockname()[1], flush=True)
        await asyncio.Future()

    asyncio.run(serve())


if __name__ == "__main__":
    main()
