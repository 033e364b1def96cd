#!/usr/bin/python3
"""Throughput and latency of the SSH tunnel against OpenSSH's own `ssh -L` to the same sshd (figures, not a test).

One sshd (the tests' stand-in, run as root on 127.0.0.1) and one upstream server on 127.0.0.1: a transfer of
1 GiB from the upstream through each forward, then 1,000 small request/answer exchanges through each, on a new
connection each as the HTTP layer makes them, alternating between the two forwards. Needs root (sshd).

    bench/tunnel.py [--build build] [--taille 1073741824] [--requetes 1000]
Goal: at least 0.9x OpenSSH's throughput; latency within 1.2x.
"""
import argparse
import json
import os
import pathlib
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

RACINE = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(RACINE / "tests/stand-ins"))
import sshd_essai as se  # noqa: E402

BLOC = b"\x5a" * (1 << 20)


def amont():
    """"G" and a size on one line: sends that many bytes and closes; anything else: echoes one message and closes."""
    serveur = socket.socket()
    serveur.bind(("127.0.0.1", 0))
    serveur.listen(128)

    def servir(c):
        with c:
            premier = c.recv(1)
            if premier == b"G":
                ligne = b""
                while not ligne.endswith(b"\n"):
                    ligne += c.recv(1)
                reste = int(ligne)
                while reste:
                    n = c.send(BLOC[:min(reste, len(BLOC))])
                    reste -= n
            else:
                c.sendall(premier + c.recv(4096))

    def accepter():
        while True:
            c, _ = serveur.accept()
            threading.Thread(target=servir, args=(c,), daemon=True).start()

    threading.Thread(target=accepter, daemon=True).start()
    return serveur.getsockname()[1]


def debit(port, taille):
    debut = time.perf_counter()
    with socket.create_connection(("127.0.0.1", port)) as c:
        c.sendall(b"G%d\n" % taille)
        recu = 0
        while data := c.recv(1 << 20):
            recu += len(data)
    assert recu == taille, (recu, taille)
    return taille / (time.perf_counter() - debut) / (1 << 20)


def echange(port):
    debut = time.perf_counter()
    with socket.create_connection(("127.0.0.1", port)) as c:
        c.sendall(b"p" * 100)
        recu = b""
        while len(recu) < 100 and (data := c.recv(4096)):
            recu += data
    return time.perf_counter() - debut


def latences(ports, n):
    """Mean time of one exchange through each port, in ms. The exchanges alternate between the ports (the first
    one changing each round), so that on a shared machine both sides meet the same load."""
    total = [0.0] * len(ports)
    for i in range(n):
        for j in range(len(ports)):
            k = (i + j) % len(ports)
            total[k] += echange(ports[k])
    return [t / n * 1000 for t in total]


def main():
    a = argparse.ArgumentParser()
    a.add_argument("--build", default="build")
    a.add_argument("--taille", type=int, default=1 << 30)
    a.add_argument("--requetes", type=int, default=1000)
    args = a.parse_args()
    if os.geteuid() != 0:
        print("tunnel SSH : ignoré (sshd se lance en root)")
        return
    se.creer_utilisateur()
    d = pathlib.Path(tempfile.mkdtemp(prefix="qel-bench-ssh-"))
    essai = ssh_l = sshd = None
    try:
        home = d / "client"
        (home / ".ssh").mkdir(parents=True, mode=0o700)
        cle = se.cle(home / ".ssh" / "id_ed25519")
        hote = se.cle(d / "hote")
        sshd = se.Sshd(d / "sshd", [hote], [se.publique(cle)])
        port_amont = amont()

        essai = subprocess.Popen([str(pathlib.Path(args.build) / "essai-ssh")], stdin=subprocess.PIPE,
                                 stdout=subprocess.PIPE, text=True, env={"PATH": os.environ["PATH"], "HOME": str(home)})
        essai.stdin.write(json.dumps({"op": "tunnel", "port_api": port_amont, "empreintes": [se.empreinte(hote)],
                                      "cible": {"utilisateur": se.UTILISATEUR, "hote": "127.0.0.1",
                                                "port": sshd.port}, "secrets": {}}) + "\n")
        essai.stdin.flush()
        assert select.select([essai.stdout], [], [], 60)[0]
        port_tunnel = json.loads(essai.stdout.readline())["port"]

        port_ssh = se.port_libre()
        # A known_hosts of its own: run as root, ssh rewrites its known_hosts by renaming a new file over it, which
        # would replace /dev/null with a plain file.
        ssh_l = subprocess.Popen(["ssh", "-N", "-i", str(cle), "-o", "StrictHostKeyChecking=no", "-o",
                                  f"UserKnownHostsFile={home}/known_hosts_ssh_l", "-o", "UpdateHostKeys=no", "-o", "BatchMode=yes", "-o", "LogLevel=ERROR",
                                  "-p", str(sshd.port), "-L", f"127.0.0.1:{port_ssh}:127.0.0.1:{port_amont}",
                                  f"{se.UTILISATEUR}@127.0.0.1"], env={"PATH": os.environ["PATH"], "HOME": str(home)})
        se.attendre(lambda: se.ecoute(port_ssh), quoi="ssh -L")

        for nom, port in (("tunnel", port_tunnel), ("ssh -L", port_ssh)):
            debit(port, 1 << 20)  # warm-up: the session and the windows
        d_tunnel, d_ssh = debit(port_tunnel, args.taille), debit(port_ssh, args.taille)
        charge_debit = os.getloadavg()[0]
        l_tunnel, l_ssh = latences([port_tunnel, port_ssh], args.requetes)
        charge_latence = os.getloadavg()[0]
        # The machine may be shared: the load average goes with each figure.
        print(f"tunnel SSH, {args.taille >> 20} Mio : {d_tunnel:.0f} Mio/s, ssh -L {d_ssh:.0f} Mio/s "
              f"(rapport {d_tunnel / d_ssh:.2f}, objectif ≥ 0,9 ; charge {charge_debit:.1f})")
        print(f"tunnel SSH, {args.requetes} petites requêtes : {l_tunnel:.2f} ms chacune, ssh -L {l_ssh:.2f} ms "
              f"(rapport {l_tunnel / l_ssh:.2f}, objectif ≤ 1,2 ; charge {charge_latence:.1f})")
    finally:
        for p in (essai, ssh_l):
            if p:
                p.kill()
                p.wait()
        if sshd:
            sshd.arreter()
        shutil.rmtree(d, ignore_errors=True)


if __name__ == "__main__":
    main()
