import { useMemo, type ComponentType, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { useLocation, useParams } from "react-router-dom";
import type { ItemView } from "../../vault/items";
import { useVaultStore } from "../../vault/vaultStore";
import { ItemDetail } from "../vault/ItemDetail";
import { ItemList } from "../vault/ItemList";
import { categoryItems, isCreatePath, selectedItem, type Category } from "./categories";
import type { ItemEditorProps } from "./ItemForm";

export interface CategoryPageProps {
  category: Category;
  Editor: ComponentType<ItemEditorProps>;
  /** The read-only fields of the selected item. */
  renderDetail(item: ItemView): ReactNode;
}

/**
 * The list of one category beside its create view, the selected item or a hint.
 * It keeps no state: the selection is the route and the items are the store's,
 * so an id that matches nothing yet (items still loading) shows its item once
 * they arrive.
 */
export function CategoryPage({ category, Editor, renderDetail }: CategoryPageProps) {
  const { t } = useTranslation();
  const { id: routeId } = useParams();
  const { pathname } = useLocation();
  const items = useVaultStore((state) => state.items);
  const itemsLoading = useVaultStore((state) => state.itemsLoading);
  const pageItems = useMemo(() => categoryItems(items, category), [items, category]);
  const item = selectedItem(pageItems, routeId);
  const createLabel = t(category.createLabelKey);

  let pane: ReactNode;
  if (isCreatePath(pathname)) {
    pane = (
      <div className="h-full overflow-y-auto p-6" data-testid="item-create-view">
        <h2 className="mb-6 text-lg font-semibold text-text-primary">{createLabel}</h2>
        <Editor />
      </div>
    );
  } else if (item) {
    pane = (
      <ItemDetail
        item={item}
        basePath={category.basePath}
        itemType={category.itemType}
        renderEditForm={(endEdit) => <Editor initial={item} itemId={item.id} onSaved={endEdit} />}
      >
        {renderDetail(item)}
      </ItemDetail>
    );
  } else {
    pane = (
      <div className="flex h-full items-center justify-center p-6 text-sm text-text-muted" data-testid="item-select-hint">
        {t("SelectItem")}
      </div>
    );
  }

  return (
    <div className="flex h-full w-full" data-testid="category-page" data-category={category.basePath}>
      <ItemList
        items={pageItems}
        loading={itemsLoading}
        basePath={category.basePath}
        createLabel={createLabel}
        renderSubtitle={category.renderSubtitle}
      />
      <div className="min-w-0 flex-1">{pane}</div>
    </div>
  );
}
