import { Download, Upload } from "lucide-react";
import { useRef, type ChangeEvent } from "react";
import { UNTRANSLATED } from "../../i18n";
import { Card, PageSection } from "../components/Page";
import { exportVault } from "../transfer/exportVault";
import { importProgressText, useImportRun } from "../transfer/importRun";
import { importVault } from "../transfer/importVault";
import { ActionRow } from "./SettingsControls";

/** Export of the whole vault to a folder, and import from one file; English in every language. */
export function TransferSection() {
  const fileInput = useRef<HTMLInputElement>(null);
  // Page-wide: an import goes on while the user is on another page, and shows here again.
  const running = useImportRun((state) => state.running);

  const onFileChosen = async (event: ChangeEvent<HTMLInputElement>) => {
    const input = event.currentTarget;
    const outcome = await importVault(input.files?.[0]);
    // Cleared so that the same file can be chosen again; an empty file keeps the choice.
    if (outcome !== "empty" && outcome !== "none") input.value = "";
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
          description={running ? importProgressText(running) : UNTRANSLATED.importItemsDesc}
          icon={Upload}
          disabled={running !== null}
          busy={running !== null}
          onClick={() => fileInput.current?.click()}
        />
      </Card>
      <input
        ref={fileInput}
        type="file"
        accept=".csv,.json"
        hidden
        disabled={running !== null}
        data-testid="import-file-input"
        onChange={(event) => void onFileChosen(event)}
      />
    </PageSection>
  );
}
