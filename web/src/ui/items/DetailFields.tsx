import { useTranslation } from "react-i18next";
import type { TranslationKey } from "../../i18n";
import type { ItemView } from "../../vault/items";
import { TextField } from "../components/TextField";
import { textOf } from "./categories";

export interface DetailField {
  /** The item's view field shown. */
  field: string;
  labelKey: TranslationKey;
  copy?: boolean;
  /** Hidden until the user reveals it. */
  reveal?: boolean;
}

/** The fields that hold text; a detail that lists only what was filled in shows these. */
export function filledFields(item: ItemView, fields: readonly DetailField[]): DetailField[] {
  return fields.filter(({ field }) => textOf(item, field) !== "");
}

/** Read-only fields of an item, one under the other. */
export function DetailFields({ item, fields }: { item: ItemView; fields: readonly DetailField[] }) {
  const { t } = useTranslation();
  return (
    <div className="max-w-2xl space-y-4" data-testid="detail-fields">
      {fields.map(({ field, labelKey, copy, reveal }) => (
        <TextField
          key={field}
          label={t(labelKey)}
          value={textOf(item, field)}
          readOnly
          copyable={copy}
          showToggle={reveal}
          data-field={field}
        />
      ))}
    </div>
  );
}
