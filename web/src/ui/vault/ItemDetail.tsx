import { Pencil, Star, StarOff, Trash2 } from "lucide-react";
import { useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router-dom";
import { UNTRANSLATED } from "../../i18n";
import { useUiStore } from "../../platform/uiStore";
import { isUnreadable, type ItemView } from "../../vault/items";
import { useVaultStore } from "../../vault/vaultStore";
import { Button } from "../components/Button";

export interface ItemDetailProps {
  item: ItemView;
  basePath: string;
  /** The category's `ItemType`, sent with the favourite switch. */
  itemType: number;
  /** The category's editor for this item; it calls `endEdit` itself after a successful save. */
  renderEditForm(endEdit: () => void): ReactNode;
  /** The category's read-only fields, shown under the header. */
  children?: ReactNode;
}

/**
 * The view and edit frame of one item. It belongs to that item: another item
 * gets a fresh frame, in view mode, whose editor starts from that item's values.
 */
export function ItemDetail(props: ItemDetailProps) {
  return <ItemDetailFrame key={String(props.item.id)} {...props} />;
}

const ICON_BUTTON =
  "rounded-md p-1.5 text-text-secondary transition-colors hover:bg-surface-secondary hover:text-text-primary disabled:cursor-not-allowed disabled:opacity-50";

function ItemDetailFrame({ item, basePath, itemType, renderEditForm, children }: ItemDetailProps) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const addNotification = useUiStore((state) => state.addNotification);
  const [editing, setEditing] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const title = typeof item.title === "string" && item.title ? item.title : UNTRANSLATED.untitledItem;

  // Its stored data is unknown here: a change would replace it with the empty view.
  const refuseUnreadable = () => {
    if (!isUnreadable(item)) return false;
    addNotification("error", t("ItemUnreadable"));
    return true;
  };

  async function toggleFavorite() {
    if (refuseUnreadable()) return;
    try {
      // The whole item as shown when clicked, with the flag turned over.
      await useVaultStore.getState().updateItem({ id: item.id, form: { ...item, is_favorite: !item.is_favorite }, type: itemType });
    } catch {
      addNotification("error", UNTRANSLATED.itemUpdateFailed);
    }
  }

  async function deleteItem() {
    if (!window.confirm(`${t("Delete")}?`)) return;
    setDeleting(true);
    try {
      await useVaultStore.getState().deleteItem(item.id);
      void navigate(basePath);
    } catch {
      addNotification("error", UNTRANSLATED.itemDeleteFailed);
    } finally {
      setDeleting(false);
    }
  }

  if (editing) {
    return (
      <div className="h-full overflow-y-auto p-6" data-testid="item-detail" data-mode="edit">
        <div className="mb-6 flex items-center justify-between gap-4">
          <h2 className="text-lg font-semibold text-text-primary">{t("Edit")}</h2>
          <Button variant="ghost" size="sm" onClick={() => setEditing(false)} data-testid="item-edit-cancel">
            {t("Cancel")}
          </Button>
        </div>
        {renderEditForm(() => setEditing(false))}
      </div>
    );
  }

  const favorite = item.is_favorite === true;
  return (
    <div className="h-full overflow-y-auto p-6" data-testid="item-detail" data-mode="view">
      <div className="mb-6 flex items-center justify-between gap-4">
        <h2 className="min-w-0 truncate text-lg font-semibold text-text-primary" data-testid="item-detail-title">
          {title}
        </h2>
        <div className="flex shrink-0 items-center gap-1">
          <button
            type="button"
            className={ICON_BUTTON}
            aria-pressed={favorite}
            onClick={() => void toggleFavorite()}
            data-testid="item-favorite"
          >
            {favorite ? (
              <Star size={18} className="fill-warning text-warning" aria-hidden="true" />
            ) : (
              <StarOff size={18} aria-hidden="true" />
            )}
          </button>
          <button
            type="button"
            className={ICON_BUTTON}
            title={t("Edit")}
            aria-label={t("Edit")}
            onClick={() => {
              if (!refuseUnreadable()) setEditing(true);
            }}
            data-testid="item-edit"
          >
            <Pencil size={18} aria-hidden="true" />
          </button>
          <button
            type="button"
            className={`${ICON_BUTTON} hover:text-danger`}
            title={t("Delete")}
            aria-label={t("Delete")}
            disabled={deleting}
            onClick={() => void deleteItem()}
            data-testid="item-delete"
          >
            <Trash2 size={18} aria-hidden="true" />
          </button>
        </div>
      </div>
      {children}
    </div>
  );
}
