// Placeholder until the onboarding flow is written: it greets and never ends by itself.
export function Parcours(_props: { surFin: () => void }) {
  return (
    <main class="parcours">
      <div class="colonne">
        <h1 class="t-titre1">Bonjour, je suis Qel.</h1>
      </div>
    </main>
  );
}
