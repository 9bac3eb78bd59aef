import { Download, Upload } from "lucide-react";
import { useRef, type ChangeEvent } from "react";
import { UNTRANSLATED } from "../../i18n";
import { Card, PageSection } from "../components/Page";
import { exportVault } from "../transfer/exportVault";
import { importVault } from "../transfer/importVault";
import { ActionRow } from "./SettingsControls";

/** Export of the whole vault to a folder, and import from one file; English in every language. */
export function TransferSection() {
  const fileInput = useRef<HTMLInputElement>(null);

  const onFileChosen = async (event: ChangeEvent<HTMLInputElement>) => {
    const input = event.currentTarget;
    const outcome = await importVault(input.files?.[0]);
    // Cleared so that the same file can be chosen again; an empty file keeps the choice.
    if (outcome === "imported" || outcome === "failed") input.value = "";
  };

  return (
    <PageSection title={UNTRANSLATED.importExportSection}>
      <Card>
        <ActionRow
          title={UNTRANSLATED.exportVaultTitle}
          description={UNTRANSLATED.exportVaultDesc}
          icon={Download}
          onClick={() => void exportVault()}
        />
        <ActionRow
          title={UNTRANSLATED.importItemsTitle}
          description={UNTRANSLATED.importItemsDesc}
          icon={Upload}
          onClick={() => fileInput.current?.click()}
        />
      </Card>
      <input
        ref={fileInput}
        type="file"
        accept=".csv,.json"
        hidden
        data-testid="import-file-input"
        onChange={(event) => void onFileChosen(event)}
      />
    </PageSection>
  );
}
