#!/usr/bin/python3
"""What a user waits for, through qel-pilote against the stand-in gateway (figures, not a test), each against its
floor measured in the same run: the stand-in's own time for the same requests, sent from here on a kept-alive
connection.

- opening a thread of 1,000, 5,000 and 50,000 messages (`lire_conversation`): time, and the driver's peak memory
  above its rest against the reply's size;
- sending into the 50,000-message thread, up to the run's start (`envoyer_message` answers once the run exists): its
  history read, then the run posted with it;
- switching to a small conversation (20 messages), and stopping a task (`arreter_tache`);
- archiving one conversation (`modifier_conversation`) with 10,000 and 100,000 entries in the local archive: time,
  and peak memory above rest against the file's size;
- listing 10,000 archived conversations (`lister_archivees`), all still archived on a gateway that holds as many
  others, then all gone from it: against the gateway's own list read in pages of 200 (and, beside, the time of
  10,000 GETs one after the other).

Each figure is the median of `--tours` runs (a fresh driver each time, for its peak memory), printed as a ratio to its
floor with the sizes, and the scaling between sizes (time ratio ÷ size ratio; 1 is linear). Beside the thread's and
the archive's times, the driver's processor time for the same call (to the kernel's tick): on a loaded machine the
time waited grows with the load, the processor time much less.

    bench/attentes.py [--build build] [--tours 3] [--rapide] [--parties ouvrir,archiver,lister]
--rapide: smaller sizes (a tenth), to try the bench; --parties: only these measures.
Goals (three runs on a quiet machine): opening 50,000 messages ≤ 2× its GET, peak ≤ 6× the reply; archiving with
100,000 entries ≤ 0.2 s and ≤ 64 MiB above rest; listing 10,000 archived entries ≤ 1 s, still archived or gone.
"""
import argparse
import http.client
import json
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

RACINE = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(RACINE / "tests/integration"))
sys.path.insert(0, str(RACINE / "tests/stand-ins"))
from pilote import environnement_isole  # noqa: E402
from sondes import sonder  # noqa: E402
from test_conversations import CLE, Passerelle  # noqa: E402

MIO = 1 << 20
TAILLE_MESSAGE = 100  # bytes of text per generated message


def statut_memoire(pid, cle):
    for ligne in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines():
        if ligne.startswith(cle + ":"):
            return int(ligne.split()[1]) * 1024
    return 0


class Pilote:
    """qel-pilote driven line by line; an answer is timed when its line arrives, before anything reads it."""

    def __init__(self, binaire, home):
        self.proc = subprocess.Popen([str(binaire)], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, env=environnement_isole(home), cwd=str(home))
        self.n = 0
        self.appeler("lire_reglages")  # started and settled

    def appeler(self, commande, args=None):
        """(seconds, the answer record)."""
        self.n += 1
        ligne = {"id": self.n, "commande": commande}
        if args is not None:
            ligne["args"] = args
        debut = time.perf_counter()
        self.proc.stdin.write((json.dumps(ligne, ensure_ascii=False) + "\n").encode())
        self.proc.stdin.flush()
        while True:
            brut = self.proc.stdout.readline()
            duree = time.perf_counter() - debut
            if not brut:
                raise RuntimeError("qel-pilote s’est arrêté")
            if b'"evenement"' in brut[:40]:
                continue
            r = json.loads(brut)
            if "erreur" in r:
                raise RuntimeError(f"{commande} : {r['erreur']}")
            return duree, r

    def repos(self):
        return statut_memoire(self.proc.pid, "VmRSS")

    def processeur(self):
        """The driver's processor time so far, all its threads, in seconds (to the kernel's tick)."""
        champs = pathlib.Path(f"/proc/{self.proc.pid}/stat").read_text().rsplit(")", 1)[1].split()
        return (int(champs[11]) + int(champs[12])) / os.sysconf("SC_CLK_TCK")

    def pic(self):
        return statut_memoire(self.proc.pid, "VmHWM")

    def fermer(self):
        self.proc.stdin.close()
        self.proc.wait(60)


class Brut:
    """The stand-in's own time for a request: one kept-alive connection, the body read whole."""

    def __init__(self, g):
        self.c = http.client.HTTPConnection("127.0.0.1", g.port, timeout=120)

    def requete(self, methode, chemin, corps=None):
        entetes = {"Authorization": "Bearer " + CLE}
        if corps is not None:
            entetes["Content-Type"] = "application/json"
        debut = time.perf_counter()
        self.c.request(methode, chemin, body=corps, headers=entetes)
        r = self.c.getresponse()
        donnees = r.read()
        return time.perf_counter() - debut, r.status, donnees


def mediane(valeurs):
    return statistics.median(valeurs)


def ligne(nom, app, plancher, extra=""):
    print(f"{nom} : {app * 1000:.0f} ms, plancher {plancher * 1000:.0f} ms, {app / plancher:.2f}× le plancher{extra}",
          flush=True)


def echelle(nom, a, b):
    """a and b: (size, seconds)."""
    (ta, da), (tb, db) = a, b
    print(f"  passage de {ta} à {tb} {nom} : temps ×{db / da:.1f} pour une taille ×{tb / ta:.1f}, "
          f"soit {(db / da) / (tb / ta):.2f} (1 = linéaire)", flush=True)


def session(ident, **extra):
    return {"id": ident, "title": f"Conversation {ident}", "preview": "Peux-tu m’aider à ranger mes dossiers ?",
            "started_at": 1765700000.25, "last_active": 1765703600.5, "message_count": 12, "source": "desktop",
            **extra}


def fiche_archive(ident):
    return {"id": ident, "titre": f"Conversation {ident}", "apercu": "Peux-tu m’aider à ranger mes dossiers ?",
            "debut": 1765700000.25, "derniere": 1765703600.5, "messages": 12, "source": "desktop",
            "epinglee": False, "archivee": True}


def ecrire_archives(home, fiches):
    dossier = pathlib.Path(home) / ".local/share/fr.mervale.qel"
    dossier.mkdir(parents=True, exist_ok=True)
    chemin = dossier / "archives.json"
    chemin.write_text(json.dumps({"local": fiches}, ensure_ascii=False, indent=2), encoding="utf-8")
    return chemin


def ouvrir_fils(binaire, tours, tailles):
    mesures = []
    with tempfile.TemporaryDirectory(prefix="qel-bench-attentes-") as home:
        g = Passerelle(home)
        try:
            for n in tailles:
                g.regler(sessions=[session("longue"), session("petite")],
                         grandes={"longue": [n, TAILLE_MESSAGE], "petite": [20, TAILLE_MESSAGE]})
                brut = Brut(g)
                apps, planchers, surplus, processeur, octets = [], [], [], [], 0
                for _ in range(tours):
                    p = Pilote(binaire, home)
                    repos = p.repos()
                    d, _, corps = brut.requete("GET", "/api/sessions/longue/messages")
                    planchers.append(d)
                    octets = len(corps)
                    avant = p.processeur()
                    apps.append(p.appeler("lire_conversation", {"sessionId": "longue"})[0])
                    processeur.append(p.processeur() - avant)
                    surplus.append(p.pic() - repos)
                    p.fermer()
                app, plancher = mediane(apps), mediane(planchers)
                ligne(f"ouvrir un fil de {n} messages (réponse de {octets / 1e6:.1f} Mo), partie native", app, plancher,
                      f" (objectif à 50 000 : au plus 2×) ; processeur du pilote {mediane(processeur) * 1000:.0f} ms ; "
                      f"mémoire au plus {mediane(surplus) / MIO:.0f} Mio au-dessus du repos, "
                      f"{mediane(surplus) / octets:.1f}× la réponse (objectif : au plus 6×)")
                mesures.append((n, app))
                if n == tailles[-1]:
                    envoyer_et_basculer(binaire, home, g, brut, tours)
        finally:
            g.arreter()
    for a, b in zip(mesures, mesures[1:]):
        echelle("messages", a, b)


def attendre_fin(brut, run):
    def finie():
        _, _, corps = brut.requete("GET", f"/v1/runs/{run}")
        return json.loads(corps).get("status") in ("completed", "failed", "cancelled", "interrupted")

    if not sonder(finie):
        raise RuntimeError(f"la tâche {run} ne finit pas")


def trace_runs(home):
    """The bodies of the runs posted, from the stand-in's trace."""
    chemin = pathlib.Path(home) / ".qel/passerelle-factice.trace"
    corps = []
    for l in chemin.read_text(encoding="utf-8").splitlines():
        e = json.loads(l)
        if e.get("evenement") == "requete" and e.get("chemin") == "/v1/runs" and e.get("methode") == "POST":
            corps.append(e["corps"])
    return corps


def envoyer_et_basculer(binaire, home, g, brut, tours):
    p = Pilote(binaire, home)
    try:
        apps, planchers = [], []
        for _ in range(tours):
            d, r = p.appeler("envoyer_message", {"sessionId": "longue", "texte": "Et maintenant ?"})
            apps.append(d)
            attendre_fin(brut, r["ok"]["runId"])
            corps = trace_runs(home)[-1].encode()
            d1, _, _ = brut.requete("GET", "/api/sessions/longue/messages")
            d2, _, reponse = brut.requete("POST", "/v1/runs", corps)
            attendre_fin(brut, json.loads(reponse)["run_id"])
            planchers.append(d1 + d2)
        ligne("envoyer dans ce fil jusqu’au départ de la tâche (son historique lu, puis la tâche postée)",
              mediane(apps), mediane(planchers))

        apps, planchers = [], []
        for _ in range(tours):
            planchers.append(brut.requete("GET", "/api/sessions/petite/messages")[0])
            apps.append(p.appeler("lire_conversation", {"sessionId": "petite"})[0])
        ligne("passer à une petite conversation (20 messages)", mediane(apps), mediane(planchers))
    finally:
        p.fermer()

    # A task that runs until it is stopped.
    fichier = pathlib.Path(home) / ".qel/passerelle-factice.json"
    fichier.write_text(json.dumps({"scenarios": [], "taches": [{"etapes": [{"attendre_arret": True}]}]}))
    p = Pilote(binaire, home)
    try:
        apps, planchers = [], []
        for _ in range(tours):
            _, r = p.appeler("envoyer_message", {"sessionId": None, "texte": "Une longue tâche"})
            apps.append(p.appeler("arreter_tache", {"runId": r["ok"]["runId"]})[0])
            _, _, reponse = brut.requete("POST", "/v1/runs", json.dumps({"input": "Une autre"}).encode())
            planchers.append(brut.requete("POST", f"/v1/runs/{json.loads(reponse)['run_id']}/stop", b"{}")[0])
        ligne("arrêter une tâche", mediane(apps), mediane(planchers))
    finally:
        p.fermer()
        fichier.unlink()


def archiver(binaire, tours, tailles):
    mesures = []
    for n in tailles:
        apps, planchers, surplus, processeur, octets = [], [], [], [], 0
        for _ in range(tours):
            with tempfile.TemporaryDirectory(prefix="qel-bench-archive-") as home:
                g = Passerelle(home)
                try:
                    g.regler(sessions=[session("cible"), session("autre")],
                             sans=["features.session_list_filters.archived"])
                    octets = ecrire_archives(home, [fiche_archive(f"a{i:07d}") for i in range(n)]).stat().st_size
                    brut = Brut(g)
                    p = Pilote(binaire, home)
                    repos = p.repos()
                    avant = p.processeur()
                    apps.append(p.appeler("modifier_conversation", {"sessionId": "cible", "archivee": True})[0])
                    processeur.append(p.processeur() - avant)
                    surplus.append(p.pic() - repos)
                    p.fermer()
                    planchers.append(brut.requete("PATCH", "/api/sessions/autre", b'{"archived":true}')[0])
                finally:
                    g.arreter()
        app, plancher = mediane(apps), mediane(planchers)
        ligne(f"archiver une conversation, {n} entrées dans l’archive locale ({octets / 1e6:.1f} Mo)", app, plancher,
              f" (objectif à 100 000 : au plus 0,2 s) ; processeur du pilote {mediane(processeur) * 1000:.0f} ms ; "
              f"mémoire au plus {mediane(surplus) / MIO:.0f} Mio au-dessus du repos (objectif : au plus 64 Mio), "
              f"{mediane(surplus) / octets:.2f}× le fichier")
        mesures.append((n, app))
    for a, b in zip(mesures, mesures[1:]):
        echelle("entrées", a, b)


def lister_archivees(binaire, tours, n, perimees):
    """The archive of `n` entries, all still archived on the gateway (which holds them and as many others), or all
    gone from it (`perimees`)."""
    apps, listes, unes = [], [], []
    gardees = [] if perimees else [session(f"p{i:05d}", archived=True) for i in range(n)]
    autres = [session(f"x{i:05d}") for i in range(0 if perimees else n)] + [session("autre")]
    for _ in range(tours):
        with tempfile.TemporaryDirectory(prefix="qel-bench-archive-") as home:
            g = Passerelle(home)
            try:
                g.regler(sessions=gardees + autres, sans=["features.session_list_filters.archived"])
                chemin = ecrire_archives(home, [fiche_archive(f"p{i:05d}") for i in range(n)])
                brut = Brut(g)
                # The gateway's own list read in pages to its end, then the entries asked for one after the other.
                debut = time.perf_counter()
                for decalage in range(0, len(gardees) + len(autres) + 1, 200):
                    brut.requete("GET", f"/api/sessions?limit=200&offset={decalage}")
                listes.append(time.perf_counter() - debut)
                debut = time.perf_counter()
                for i in range(n):
                    brut.requete("GET", f"/api/sessions/p{i:05d}")
                unes.append(time.perf_counter() - debut)
                p = Pilote(binaire, home)
                d, r = p.appeler("lister_archivees")
                p.fermer()
                if perimees:
                    assert r["ok"] == [] and json.loads(chemin.read_text()) == {"local": []}, r
                else:
                    assert [c["id"] for c in r["ok"]] == [f"p{i:05d}" for i in range(n)], r
                apps.append(d)
            finally:
                g.arreter()
    app, liste, une = mediane(apps), mediane(listes), mediane(unes)
    quoi = "que la passerelle ne connaît plus" if perimees else "toujours archivées sur la passerelle"
    pages = (len(gardees) + len(autres)) // 200 + 1
    ligne(f"lister {n} conversations archivées {quoi}", app, liste,
          f" (plancher : sa liste lue en {pages} pages de 200 ; objectif à 10 000 : au plus 1 s) ; "
          f"les {n} GET un par un : {une * 1000:.0f} ms")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--tours", type=int, default=3)
    parser.add_argument("--rapide", action="store_true")
    parser.add_argument("--parties", default="ouvrir,archiver,lister", help="among ouvrir, archiver, lister")
    args = parser.parse_args()
    parties = args.parties.split(",")
    binaire = (RACINE / args.build / "qel-pilote").resolve()
    k = 10 if args.rapide else 1
    print(f"Attentes de l’utilisateur, pilote {binaire}, {args.tours} tours, charge {os.getloadavg()[0]:.1f}",
          flush=True)
    if "ouvrir" in parties:
        ouvrir_fils(binaire, args.tours, [1000 // k, 5000 // k, 50_000 // k])
    if "archiver" in parties:
        archiver(binaire, args.tours, [10_000 // k, 100_000 // k])
    if "lister" in parties:
        lister_archivees(binaire, args.tours, 10_000 // k, perimees=False)
        lister_archivees(binaire, args.tours, 10_000 // k, perimees=True)
    print(f"charge à la fin {os.getloadavg()[0]:.1f}", flush=True)


if __name__ == "__main__":
    main()
