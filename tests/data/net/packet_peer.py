# An independent game-packet peer: listens on 127.0.0.1 (kernel-chosen port,
# printed first), answers each packet with code+1, the same time, info = body
# length and the body upper-cased, and closes after `count` packets.
import socket
import struct
import sys

count = int(sys.argv[1]) if len(sys.argv) > 1 else 2
srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
srv.bind(("127.0.0.1", 0))
srv.listen(1)
srv.settimeout(20)
print(srv.getsockname()[1], flush=True)
conn, _ = srv.accept()
conn.settimeout(20)


def read_exact(n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            raise EOFError("peer closed")
        data += chunk
    return data


for _ in range(count):
    length, sign, time, code, info = struct.unpack(">iIqii", read_exact(24))
    body = read_exact(length)
    reply = body.upper()
    conn.sendall(struct.pack(">iIqii", len(reply), sign, time, code + 1, len(body)) + reply)
conn.close()
srv.close()
