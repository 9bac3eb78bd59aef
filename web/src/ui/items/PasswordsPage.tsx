import { useTranslation } from "react-i18next";
import type { ItemView } from "../../vault/items";
import { FIELD_LABEL } from "../components/fieldStyles";
import { TotpDisplay } from "../generator/TotpDisplay";
import { PASSWORDS, textOf } from "./categories";
import { CategoryPage } from "./CategoryPage";
import { DetailFields, type DetailField } from "./DetailFields";
import { PasswordItemForm } from "./PasswordItemForm";

const LOGIN_FIELDS: readonly DetailField[] = [
  { field: "title", labelKey: "Name" },
  { field: "username", labelKey: "Username", copy: true },
  { field: "password", labelKey: "Password", reveal: true, copy: true },
  { field: "url", labelKey: "URL", copy: true },
];

function LoginDetail({ item }: { item: ItemView }) {
  const { t } = useTranslation();
  const secret = textOf(item, "totp_secret");
  const notes = textOf(item, "notes");
  return (
    <div className="max-w-2xl space-y-4">
      <DetailFields item={item} fields={LOGIN_FIELDS} />
      {secret !== "" && <TotpDisplay secret={secret} />}
      {notes !== "" && (
        <div data-testid="detail-note">
          <span className={FIELD_LABEL}>{t("Note")}</span>
          <p className="text-sm whitespace-pre-wrap break-words text-text-primary select-text">{notes}</p>
        </div>
      )}
    </div>
  );
}

export function PasswordsPage() {
  return <CategoryPage category={PASSWORDS} Editor={PasswordItemForm} renderDetail={(item) => <LoginDetail item={item} />} />;
}
