/*
 * Turns a typed address into a live connection whose API traffic runs through an SSH tunnel, and
 * later rebuilds that connection from a stored record. Both routes gather the secrets, open the
 * session, open the tunnel, then check the API at the tunnel's local port. The first route also
 * pairs when no code was given, and saves the record and the secrets. Until the tunnel exists, a
 * failure has to disconnect the session; afterwards a `Liaison` owns the tunnel and closing goes
 * through it.
 */
#include "distant/serveur_ssh.h"

#include <charconv>

#include "distant/api_distante.h"
#include "distant/appairage.h"
#include "distant/secrets.h"
#include "lib/texte.h"

namespace qel::distant {

namespace {

class LiaisonTunnel : public Liaison {
 public:
  explicit LiaisonTunnel(ssh::LiaisonSsh l) : l_(std::move(l)) {}
  // A destructor cannot await, so it only abandons the tunnel's task. The failure paths below
  // await `fermer` before they drop the object.
  ~LiaisonTunnel() override {
    if (l_.tache_tunnel) l_.tache_tunnel->abandonner();
  }
  awaitable<void> fermer() override { co_await ssh::fermer_session_ssh(l_); }
  std::optional<std::string> erreur_tunnel() override {
    return l_.erreur_tunnel ? l_.erreur_tunnel->lire() : std::nullopt;
  }

 private:
  ssh::LiaisonSsh l_;
};

// Gives a port from 0 to 65535, or nothing. `from_chars` accepts no plus sign, so one is dropped
// first: "+2222" gives 2222, while "++22" fails the digit test and "65536" overflows the 16 bits.
std::optional<uint16_t> lire_port_ssh(std::string_view t) {
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  if (t.empty() || !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  uint16_t n = 0;
  auto [fin, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
  if (ec != std::errc() || fin != t.data() + t.size()) return std::nullopt;
  return n;
}

bool contient_blanc(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    auto p = point_code(s, i);
    // With a length of 0 the index would stay put and the loop would never end, so one byte is
    // skipped.
    if (p.longueur == 0) {
      ++i;
      continue;
    }
    if (blanc_unicode(p.valeur)) return true;
    i += p.longueur;
  }
  return false;
}

const std::string BASE_LOCALE = "http://127.0.0.1:";

}  // namespace

Resultat<CibleSsh> lire_adresse_ssh(std::string_view adresse) {
  std::string_view a = rogner_unicode(adresse);
  while (a.starts_with("ssh://")) a.remove_prefix(6);
  // The last "@" separates the two parts, so a user name may itself contain one: "a@b@hote" gives
  // user "a@b".
  const size_t arobase = a.rfind('@');
  if (arobase == std::string_view::npos)
    return Erreur("Indiquez l’adresse sous la forme utilisateur@serveur (par exemple alice@mon-serveur.fr).");
  std::string_view utilisateur = a.substr(0, arobase), reste = a.substr(arobase + 1);
  std::string_view hote;
  std::optional<std::string_view> port_texte;
  if (reste.starts_with("[")) {
    // For "[::1]:2222", `fin` is 4: the host is the 3 characters after the bracket, "::1", and the
    // port text starts at 6.
    size_t fin = reste.find(']');
    if (fin == std::string_view::npos) return Erreur("Adresse IPv6 mal fermée : " + std::string(reste));
    hote = reste.substr(1, fin - 1);
    if (reste.substr(fin + 1).starts_with(":")) port_texte = reste.substr(fin + 2);
  } else {
    size_t deux_points = reste.rfind(':');
    // Several colons without brackets are read as a bare IPv6 host with no port: "fe80::1" stays
    // whole, while "serveur:2222" is split.
    if (deux_points == std::string_view::npos || reste.substr(0, deux_points).find(':') != std::string_view::npos) {
      hote = reste;
    } else {
      hote = reste.substr(0, deux_points);
      port_texte = reste.substr(deux_points + 1);
    }
  }
  uint16_t port = 22;
  // No port text means 22, but an empty one, as in "a@serveur:", is an error.
  if (port_texte) {
    auto p = lire_port_ssh(*port_texte);
    if (!p) return Erreur("Port SSH invalide : " + std::string(*port_texte));
    port = *p;
  }
  if (utilisateur.empty() || hote.empty() || contient_blanc(hote))
    return Erreur("Adresse SSH incomplète : " + std::string(adresse));
  return CibleSsh{std::string(utilisateur), std::string(hote), port};
}

// `cible` and `p` are held by reference and pointer across the awaits, so the caller must keep
// both alive until the result arrives.
awaitable<ssh::SecretsSsh> lire_secrets_ssh(const CibleSsh& cible, const ParamsServeur* p) {
  ssh::SecretsSsh s;
  if (p && p->motDePasse)
    s.mot_de_passe = p->motDePasse;
  else
    s.mot_de_passe = co_await lire_secret(compte_mot_de_passe(cible));
  auto lister = [] { return ssh::cles_par_defaut(); };
  auto cles = co_await bloquant(lister);
  for (const auto& chemin : cles)
    if (auto phrase = co_await lire_secret("ssh-phrase:" + chemin)) s.phrases[chemin] = *phrase;
  // Done after the loop so that the typed passphrase replaces a stored one; it also adds a key
  // file that is not among the defaults.
  if (p && p->phrase && p->clePhrase) s.phrases[*p->clePhrase] = *p->phrase;
  co_return s;
}

std::unique_ptr<Liaison> liaison_depuis(ssh::LiaisonSsh l) { return std::make_unique<LiaisonTunnel>(std::move(l)); }

// The API check through the tunnel. When the server refused the tunnel's channel, that is the cause, whatever the
// check saw of it (a connection closed at once): a server whose settings forbid forwarding is said to refuse the
// tunnel, which no pairing mends; any other refusal means nothing answers on the API's port there.
awaitable<Resultat<std::optional<std::string>>> verifier_par_tunnel(Liaison& liaison, const std::string& url_base,
                                                                    const std::string& cle, uint16_t port_api) {
  // The tunnel's error is consulted only after a failed check, so an API that answers is accepted
  // regardless of it.
  auto v = co_await verifier_api_distante(url_base, cle, nom_poste());
  if (v) co_return v;
  if (auto tunnel = liaison.erreur_tunnel()) {
    Resultat<std::optional<std::string>> r =
        ssh::textes::tunnel_interdit(*tunnel)
            ? Erreur(*tunnel)
            : Erreur("L’API de Qel ne répond pas sur le serveur (port " + std::to_string(port_api) +
                     "). Lancez « qel appairer » sur le serveur, puis réessayez.");
    co_return r;
  }
  co_return v;
}

// Three outcomes: an error, an obstacle for the user to resolve, or an empty optional once the
// live connection has been switched.
awaitable<Resultat<std::optional<ObstacleConnexion>>> connecter_ssh(Connexion& connexion,
                                                                    passerelle::Passerelle& passerelle,
                                                                    ParamsServeur p) {
  using R = Resultat<std::optional<ObstacleConnexion>>;
  // Each optional text as typed, trimmed; one left empty counts as absent (a password and a passphrase too).
  for (auto* t : {&p.code, &p.motDePasse, &p.phrase, &p.clePhrase, &p.empreinteConfirmee}) *t = texte_renseigne(*t);
  // The address and the code are parsed before a session is opened, so a typing mistake ends here
  // with nothing to undo.
  QEL_CO_ESSAYER(cible, lire_adresse_ssh(p.adresse));
  std::optional<ContenuAppairage> contenu;
  if (p.code) {
    QEL_CO_ESSAYER(c, lire_code_appairage(*p.code));
    contenu = std::move(c);
  }

  const fs::path dossier = connexion.chemins.dossier_app;
  std::vector<std::string> acceptees = contenu ? contenu->empreintes : std::vector<std::string>{};
  if (p.empreinteConfirmee) acceptees.push_back(*p.empreinteConfirmee);
  // The recorded fingerprints serve only when neither the code nor the user supplied one, and only
  // for the very same user, host and port; another server's record must not vouch for this one.
  if (acceptees.empty()) {
    auto lire = [&dossier] { return lire_serveur(dossier); };
    const Reglage ancien = co_await bloquant(lire);
    if (ancien.ssh && *ancien.ssh == cible) acceptees = ancien.empreintes;
  }
  const ssh::SecretsSsh secrets = co_await lire_secrets_ssh(cible, &p);

  QEL_CO_ESSAYER(issue, co_await ssh::ouvrir_session_ssh(cible, acceptees, secrets));
  // An obstacle is returned as a value, not an error. There is no session to disconnect on this
  // path.
  if (auto* o = std::get_if<ObstacleConnexion>(&issue)) {
    R r = std::optional<ObstacleConnexion>(std::move(*o));
    co_return r;
  }
  ssh::SessionSsh session = std::get<ssh::SessionSsh>(std::move(issue));

  if (!contenu) {
    // Without a typed code, the open session itself is used to obtain the pairing content.
    auto c = co_await lancer_appairage_distant(session);
    if (!c) {
      co_await ssh::deconnecter_ssh(session);
      co_return std::move(c).erreur();
    }
    contenu = std::move(*c);
  }

  // The list to record starts from the pairing content, not from `acceptees`. The fingerprint seen
  // in this session joins it unless an equal one is there, so the tunnel and later reconnections
  // accept the same key.
  std::vector<std::string> empreintes = contenu->empreintes;
  if (!session.empreinte_vue.empty() && std::none_of(empreintes.begin(), empreintes.end(), [&](const std::string& e) {
        return ssh::empreintes_egales(e, session.empreinte_vue);
      }))
    empreintes.push_back(session.empreinte_vue);

  auto tunnel = ssh::ouvrir_tunnel(cible, empreintes, secrets, session, contenu->port);
  if (!tunnel) {
    co_await ssh::deconnecter_ssh(session);
    co_return std::move(tunnel).erreur();
  }
  // The local port must be read before the next line moves the tunnel into the liaison.
  const std::string url_base = BASE_LOCALE + std::to_string(tunnel->port_local);
  auto liaison = liaison_depuis(std::move(*tunnel));
  auto version_api = co_await verifier_par_tunnel(*liaison, url_base, contenu->cle, contenu->port);
  if (!version_api) {
    co_await liaison->fermer();
    co_return std::move(version_api).erreur();
  }

  Reglage r;
  r.mode = ModeConnexion::ssh;
  r.ssh = cible;
  r.port_api = contenu->port;
  // The pairing's version wins; the one found by the API check fills in when it has none.
  r.version = contenu->version ? contenu->version : *version_api;
  r.empreintes = empreintes;
  r.nom = contenu->nom;
  auto ecrire = [&dossier, &r] { return ecrire_serveur(dossier, r); };
  // The record is written before the secrets, so a failed write leaves no new secret behind.
  if (auto v = co_await bloquant(ecrire); !v) {
    co_await liaison->fermer();
    co_return std::move(v).erreur();
  }

  bool trousseau_ok = co_await ecrire_secret(compte_cle_api(r), contenu->cle);
  // The await stands left of `&&` so that the password is stored even when the key was refused;
  // the flag stays true only if each attempt succeeded.
  if (p.motDePasse) trousseau_ok = co_await ecrire_secret(compte_mot_de_passe(cible), *p.motDePasse) && trousseau_ok;
  if (p.phrase && p.clePhrase)
    trousseau_ok = co_await ecrire_secret("ssh-phrase:" + *p.clePhrase, *p.phrase) && trousseau_ok;

  // The liaison moves into the new connection, so this function can no longer close it.
  NouvelleConnexion nouvelle{url_base, contenu->cle, r.version, std::move(liaison), trousseau_ok};
  co_await changer_connexion(connexion, passerelle, std::move(nouvelle));
  R fait = std::optional<ObstacleConnexion>();
  co_return fait;
}

// `r` is read after several awaits and must outlive the operation. Nothing is written here.
awaitable<Resultat<NouvelleConnexion>> reconnecter_ssh(const Reglage& r, std::string cle) {
  using R = Resultat<NouvelleConnexion>;
  if (!r.ssh) co_return R(Erreur("Adresse SSH du serveur absente."));
  if (!r.port_api) co_return R(Erreur("Port de l’API du serveur absent."));
  const ssh::SecretsSsh secrets = co_await lire_secrets_ssh(*r.ssh);
  QEL_CO_ESSAYER(issue, co_await ssh::ouvrir_session_ssh(*r.ssh, r.empreintes, secrets));
  // With nobody to answer, an obstacle becomes an error that sends the user to the settings.
  if (std::holds_alternative<ObstacleConnexion>(issue))
    co_return R(Erreur("La connexion à " + libelle_ssh(*r.ssh) +
                       " demande votre intervention : reconnectez le serveur dans Réglages › Qel."));
  ssh::SessionSsh session = std::get<ssh::SessionSsh>(std::move(issue));
  auto tunnel = ssh::ouvrir_tunnel(*r.ssh, r.empreintes, secrets, session, *r.port_api);
  if (!tunnel) {
    co_await ssh::deconnecter_ssh(session);
    co_return std::move(tunnel).erreur();
  }
  const std::string url_base = BASE_LOCALE + std::to_string(tunnel->port_local);
  auto liaison = liaison_depuis(std::move(*tunnel));
  auto version = co_await verifier_par_tunnel(*liaison, url_base, cle, *r.port_api);
  if (!version) {
    co_await liaison->fermer();
    co_return std::move(version).erreur();
  }
  // Here the version just read comes first and the recorded one is the fallback.
  co_return R(NouvelleConnexion{url_base, std::move(cle), *version ? *version : r.version, std::move(liaison), true});
}

}  // namespace qel::distant
