#!/usr/bin/python3
"""A real SMTP server (aiosmtpd) for the mail sender's tests.

usage: smtp_stand_in.py HOST MODE FOLDER [USER PASSWORD]

Listens on HOST at a free port and prints "PORT <n>" once it does; serves
until it is stopped. MODE "accept" takes every message and saves it as
FOLDER/<n>.json: the envelope and the message as Python's e-mail parser
reads it. MODE "reject" answers every recipient with 550. With USER and
PASSWORD it offers AUTH without TLS and accepts only those. Every MAIL and
AUTH command is noted in FOLDER/commands.txt.
"""

import asyncio
import base64
import email
import email.policy
import json
import os
import socket
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

host, mode, folder = sys.argv[1:4]
credentials = tuple(sys.argv[4:6]) if len(sys.argv) >= 6 else None
saved = 0


def note(command):
    with open(os.path.join(folder, "commands.txt"), "a") as f:
        f.write(command + "\n")


class Handler:
    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        note("MAIL")
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if mode == "reject":
            return "550 5.1.1 Mailbox unavailable"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        global saved
        saved += 1
        message = email.message_from_bytes(envelope.content, policy=email.policy.default)
        attachments = []
        body = None
        for part in message.walk():
            if part.is_multipart():
                continue
            if part.get_filename() is not None:
                attachments.append({
                    "filename": part.get_filename(),
                    "contentType": part.get_content_type(),
                    "base64": base64.b64encode(part.get_payload(decode=True)).decode(),
                })
            elif part.get_content_type() == "text/plain" and body is None:
                body = part.get_content()
        record = {
            "mailFrom": envelope.mail_from,
            "rcptTos": envelope.rcpt_tos,
            "headers": list(message.keys()),
            "from": str(message["From"]),
            "to": str(message["To"]),
            "subject": str(message["Subject"]),
            "body": body,
            "attachments": attachments,
            "defects": [repr(d) for part in message.walk() for d in part.defects],
            "authenticated": bool(session.authenticated),
            "longestLine": max(len(line) for line in envelope.content.split(b"\r\n")),
        }
        with open(os.path.join(folder, "%d.json" % saved), "w") as f:
            json.dump(record, f)
        return "250 Message accepted"


def authenticator(server, session, envelope, mechanism, auth_data):
    note("AUTH")
    ok = isinstance(auth_data, LoginPassword) and credentials is not None \
        and (auth_data.login.decode(), auth_data.password.decode()) == credentials
    return AuthResult(success=ok)


async def main():
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    sock = socket.socket(family, socket.SOCK_STREAM)
    sock.bind((host, 0))
    sock.listen()
    loop = asyncio.get_running_loop()

    def protocol():
        if credentials is None:
            return SMTP(Handler(), hostname="stand-in", loop=loop)
        return SMTP(Handler(), hostname="stand-in", loop=loop, authenticator=authenticator,
                    auth_require_tls=False)

    await loop.create_server(protocol, sock=sock)
    print("PORT %d" % sock.getsockname()[1], flush=True)
    await asyncio.Event().wait()


asyncio.run(main())
