import { useRef, useState } from 'preact/hooks';
import { useFocusRetenu } from '../commun/focus';
import { BarriereTexte, TexteRiche } from '../conversations/TexteRiche';
import { Icone } from '../composants';
import { typo } from '../typo';
import { BoutonMajApp } from './BoutonMajApp';
import { BoutonMajQel } from './BoutonMajQel';
import { BarreMaj } from './BarreMaj';
import { DialogueMajQel } from './DialogueMajQel';
import {
  actionMajApp,
  arreterMajApp,
  ecarterMaj,
  finirMajQel,
  majAnnulable,
  ouvrirLienNotes,
  useMaj,
  useTacheEnCours,
} from './etatMaj';

// One notice at the top of the main area: the application's update first, else the assistant's.
const ID_NOTES = 'notes-maj-app';

export function BandeauMaj() {
  const app = useMaj((e) => e.app);
  const qel = useMaj((e) => e.qel);
  const ecartees = useMaj((e) => e.ecartees);
  const enCours = useMaj((e) => e.enCours);
  const installee = useMaj((e) => e.installation?.etape === 'installee');
  const dialogue = useMaj((e) => e.dialogueQel);

  const noticeApp = app?.disponible && (ecartees.app !== app.disponible || enCours || installee);
  const noticeQel = !noticeApp && qel?.disponible && !qel.aJour && !qel.bloquee && ecartees.qel !== qel.disponible;

  return (
    <>
      {noticeApp ? <NoticeApp /> : noticeQel ? <NoticeQel /> : null}
      {dialogue && qel?.disponible && !qel.distant && (
        <DialogueMajQel cible={qel.disponible} surFin={(ok) => void finirMajQel(ok)} />
      )}
    </>
  );
}

function NoticeApp() {
  const app = useMaj((e) => e.app)!;
  const enCours = useMaj((e) => e.enCours);
  const annulee = useMaj((e) => e.annulee);
  const installation = useMaj((e) => e.installation);
  const action = useMaj(actionMajApp);
  const annulable = useMaj(majAnnulable);
  const [notes, setNotes] = useState(false);
  const bandeau = useRef<HTMLDivElement>(null);
  // The banner's main button says where the update stands ("Téléchargement… 40 %", then "Redémarrer pour
  // terminer"): the focus stays on it as the update goes on, and comes back to it when "Annuler" goes away.
  useFocusRetenu(bandeau, (b) => b.querySelector<HTMLElement>('.btn.principal'));
  const version = app.disponible!;
  const installee = installation?.etape === 'installee';
  const lien = app.mode === 'lien';
  const suite = installee
    ? typo` Elle est installée : redémarrez l’application pour terminer.`
    : lien
      ? typo` Téléchargez le nouveau paquet sur le site.`
      : '';

  return (
    <div class="bandeau bandeau-maj" role="status" ref={bandeau}>
      <Icone nom={installee ? 'circle-check' : 'download'} taille={18} />
      <div class="corps">
        <p>
          <strong>{typo`Qel Doveroz ${version} est disponible.`}</strong>
          {suite}
        </p>
        {enCours && !installee && <BarreMaj installation={installation} />}
      </div>
      <div class="rangee-btn">
        {/* Open notes can be put away in every state: during the update and once it is installed too. */}
        {app.notes && (
          <button
            type="button"
            class="btn texte petit"
            aria-expanded={notes}
            aria-controls={notes ? ID_NOTES : undefined}
            onClick={() => setNotes(!notes)}
          >
            {notes ? 'Masquer les nouveautés' : 'Nouveautés'}
          </button>
        )}
        {action && <BoutonMajApp action={action} bandeau />}
        {annulable && (
          <button type="button" class="btn texte petit" disabled={annulee} onClick={() => void arreterMajApp()}>
            Annuler
          </button>
        )}
        {!enCours && !installee && (
          <button type="button" class="btn texte petit" onClick={() => ecarterMaj('app', version)}>
            Plus tard
          </button>
        )}
      </div>
      {notes && app.notes && (
        // After its toggle, in the Tab order as on screen; bounded and scrolled on its own: long notes never push
        // the page out of the window.
        <div id={ID_NOTES} class="t-sub notes-maj defile" role="region" aria-label="Nouveautés" tabIndex={0}>
          <BarriereTexte texte={app.notes}>
            <TexteRiche texte={app.notes} surLien={ouvrirLienNotes} />
          </BarriereTexte>
        </div>
      )}
    </div>
  );
}

function NoticeQel() {
  const qel = useMaj((e) => e.qel)!;
  const tache = useTacheEnCours();
  const version = qel.disponible!;
  return (
    <div class="bandeau bandeau-maj" role="status">
      <Icone nom={qel.distant ? 'server' : 'refresh-cw'} taille={18} />
      <div class="corps">
        <p>
          <strong>{typo`Qel ${version} est disponible.`}</strong>
          {qel.distant
            ? qel.installee
              ? typo` Votre serveur a la ${qel.installee} ; il se met à jour sur le serveur, pas d’ici.`
              : typo` Votre serveur se met à jour sur le serveur, pas d’ici.`
            : qel.installee
              ? typo` Vous avez la ${qel.installee}.`
              : ''}
        </p>
      </div>
      <div class="rangee-btn">
        {!qel.distant && <BoutonMajQel tache={tache} />}
        <button type="button" class="btn texte petit" onClick={() => ecarterMaj('qel', version, qel.distant)}>
          {qel.distant ? 'Compris' : 'Plus tard'}
        </button>
      </div>
    </div>
  );
}
