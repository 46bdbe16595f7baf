#!/usr/bin/env python3
"""delay_proxy.py LISTEN_PORT TARGET_PORT ONE_WAY_MS [MBIT]

A TCP proxy on 127.0.0.1 that behaves as a link of that delay and rate: each direction's bytes
leave ONE_WAY_MS after they were sent and, given MBIT, each direction carries at most that many
megabits a second, shared by all its connections as one link's are. Prints "ready" once it listens; runs until it is ended.

Kernels without the netem queueing discipline (and users without the right to a network
namespace) cannot delay loopback traffic; this proxy needs neither.
"""
import asyncio
import collections
import sys

# Bytes read at a time: a 16 KiB piece takes 3.3 ms at 40 Mbit/s, fine enough for the pacing.
PIECE = 16384


class Direction:
    """One direction of the link: its delay, its rate and when it is next free to send."""

    def __init__(self, delay, rate):
        self.delay = delay
        self.rate = rate
        self.free_at = 0.0

    def due(self, now, size):
        """When a piece of size bytes handed to the link at now arrives at the other end."""
        if not self.rate:
            return now + self.delay
        # Sent in turn: a piece leaves once the link has carried the ones before it, whichever
        # connection they were on.
        self.free_at = max(now, self.free_at) + size / self.rate
        return self.free_at + self.delay


async def carry(reader, writer, direction):
    """Passes what reader gives to writer, each piece due when the link would deliver it."""
    loop = asyncio.get_running_loop()
    delay, rate = direction.delay, direction.rate
    pending = collections.deque()
    queued = 0
    done = False
    more = asyncio.Event()
    room = asyncio.Event()
    room.set()
    # What the link holds in flight (its bandwidth-delay product, twice, with a floor), so
    # the sender feels the link's pace through TCP's flow control, as it would on a real one.
    limit = max(256 * 1024, int(2 * rate * delay)) if rate else 4 << 20

    async def send():
        nonlocal queued
        while True:
            while not pending:
                if done:
                    if writer.can_write_eof():
                        writer.write_eof()
                    return
                more.clear()
                await more.wait()
            due, data = pending[0]
            wait = due - loop.time()
            if wait > 0:
                await asyncio.sleep(wait)
            pending.popleft()
            queued -= len(data)
            writer.write(data)
            await writer.drain()
            if queued < limit:
                room.set()

    sender = asyncio.ensure_future(send())
    try:
        while True:
            data = await reader.read(PIECE)
            if not data:
                break
            pending.append((direction.due(loop.time(), len(data)), data))
            queued += len(data)
            more.set()
            if queued >= limit:
                room.clear()
                await room.wait()
    finally:
        done = True
        more.set()
    await sender


async def serve_one(client_reader, client_writer, target, up, down):
    try:
        server_reader, server_writer = await asyncio.open_connection("127.0.0.1", target)
    except OSError:
        client_writer.close()
        return
    ways = [
        asyncio.ensure_future(carry(client_reader, server_writer, up)),
        asyncio.ensure_future(carry(server_reader, client_writer, down)),
    ]
    try:
        await asyncio.gather(*ways)
    except (ConnectionError, OSError):
        # One side reset: the other goes too, as it would on a real link.
        for way in ways:
            way.cancel()
    finally:
        client_writer.close()
        server_writer.close()


async def main():
    if len(sys.argv) not in (4, 5):
        print(__doc__.strip().splitlines()[0], file=sys.stderr)
        sys.exit(2)
    listen, target = int(sys.argv[1]), int(sys.argv[2])
    delay = float(sys.argv[3]) / 1000
    rate = float(sys.argv[4]) * 1e6 / 8 if len(sys.argv) == 5 else 0.0
    up, down = Direction(delay, rate), Direction(delay, rate)
    server = await asyncio.start_server(
        lambda r, w: serve_one(r, w, target, up, down), "127.0.0.1", listen)
    print("ready", flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main())
