"""Long answers of the ordinary shapes an assistant writes, shared by the end-to-end tests and `bench/reponses.py`:
many short paragraphs, long and nested lists, a code block of megabytes, many headings, links and emphases, a wide
table, a long quote.

Each family numbers its units in order (items, lines, rows…), so that what is on screen says how far the answer has
been drawn: `marque` is a regular expression (JavaScript) whose first group, read in base `base`, is the index of the
unit its match belongs to, `unites` how many units there are. `echelle` makes a shorter answer of the same shape
(the tests take a quarter); the table keeps its 190 rows."""
from dataclasses import dataclass


@dataclass(frozen=True)
class Famille:
    texte: str
    marque: str
    base: int
    unites: int


def _b36(i):
    chiffres = "0123456789abcdefghijklmnopqrstuvwxyz"
    s = ""
    while True:
        i, r = divmod(i, 36)
        s = chiffres[r] + s
        if i == 0:
            return s


def familles(echelle=1.0):
    def n(x):
        return max(2, int(x * echelle))

    p60, p80, items, parties, lignes_code, titres, liens, emphases, paragraphes_citation = (
        n(60_000), n(80_000), n(40_000), n(4_000), n(82_000), n(20_000), n(30_000), n(80_000), n(20_000))
    colonnes, rangees = 60, 190
    return {
        "paragraphes courts 60 000": Famille(
            "".join(f"Phrase {i}.\n\n" for i in range(p60)), r"Phrase (\d+)\.", 10, p60),
        "paragraphes courts 80 000": Famille(
            "".join(f"p{_b36(i)}.\n\n" for i in range(p80)), r"p([0-9a-z]+)\.", 36, p80),
        "liste de 40 000 éléments": Famille(
            "".join(f"- élément {i} de la liste\n" for i in range(items)), r"élément (\d+) ", 10, items),
        "listes imbriquées": Famille(
            "".join(f"- partie {i} :\n" + "".join(f"  - détail {i}.{j}\n" for j in range(9))
                    for i in range(parties)), r"(?:partie|détail) (\d+)[ .]", 10, parties),
        "bloc de code de 3,5 Mo": Famille(
            "```python\n" + "".join(f"resultat_{i} = calculer({i}, facteur=2)\n" for i in range(lignes_code))
            + "```\n", r"resultat_(\d+) ", 10, lignes_code),
        "20 000 titres": Famille(
            "".join(f"## Titre {i}\n\nUne ligne sous le titre {i}.\n\n" for i in range(titres)),
            r"titre (\d+)\.", 10, titres),
        "30 000 liens": Famille(
            "".join(f"[lien {i} ici](https://ex.fr/{i})" + ("\n\n" if i % 10 == 9 else "\n")
                    for i in range(liens)), r"lien (\d+) ici", 10, liens),
        "80 000 emphases": Famille(
            "".join(f"*e{i}f*" + ("\n\n" if i % 50 == 49 else " ") for i in range(emphases)), r"e(\d+)f", 10,
            emphases),
        "table de 60 × 190": Famille(
            "| " + " | ".join(f"col{j}" for j in range(colonnes)) + " |\n|" + "---|" * colonnes + "\n"
            + "".join("| " + " | ".join(f"r{i}c{j}" for j in range(colonnes)) + " |\n" for i in range(rangees)),
            r"r(\d+)c", 10, rangees),
        "citation longue": Famille(
            "".join(f"> Paragraphe {i} de la citation, qui en compte beaucoup.\n>\n"
                    for i in range(paragraphes_citation)), r"Paragraphe (\d+) de", 10, paragraphes_citation),
    }
