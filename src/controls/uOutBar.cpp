/*
 * Draws and drives a side bar of page headers with one open page that shows icon items. TOutPages
 * owns the pages and each TOutPage owns its TOutItems. Changes, redraws and removals travel up the
 * owner_ chain to the bar, which emits OnChange and repaints. LayoutBar rebuilds every rectangle
 * from scratch before each paint and each hit test, and stores them in the objects themselves, so
 * ObjectAt finds what lies under the pointer. Delayed actions (switching page while dragging over
 * a header, starting an item drag, repeating scrolls) are posted through TDelayThread with a tag,
 * and on arrival they act only if the tag still matches the current state.
 */
#include "controls/uOutBar.h"

#include <QApplication>
#include <QDrag>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <algorithm>

// Maps a colour index either to a fixed grey or white or to a role of the application palette. Any
// index not listed here falls back to the palette's window colour; index 0, for example, gives
// Window.
QColor OutBarSystemColor(int index)
{
    const QPalette palette = QApplication::palette();
    switch (index) {
    case 3: return QColor(0x80, 0x80, 0x80);   // the classic bar grey
    case 8: return palette.color(QPalette::WindowText);
    case 11: return palette.color(QPalette::Button);
    case 13: return palette.color(QPalette::Highlight);
    case 16: return palette.color(QPalette::Dark);
    case 19: return QColor(0xFF, 0xFF, 0xFF);  // captions on the grey bar
    case 20: return palette.color(QPalette::Light);
    case 21: return palette.color(QPalette::Shadow);
    default: return palette.color(QPalette::Window);
    }
}

// ---- TOutBase ---------------------------------------------------------------------------------------

TOutBase::TOutBase(TOutBase* owner) : owner_(owner) {}

// Only a real change sends a notice, so setting the same value twice raises no OnChange and no
// repaint.
void TOutBase::SetVisible(bool visible)
{
    if (visible_ == visible)
        return;
    visible_ = visible;
    NotifyChange(this);
}

// Follows the same pattern as visibility: nothing happens on an unchanged value, otherwise the
// change climbs to the bar.
void TOutBase::SetEnabled(bool enabled)
{
    if (enabled_ == enabled)
        return;
    enabled_ = enabled;
    NotifyChange(this);
}

// Passes the changed object up the owner chain as it is. TOutPages has its own NotifyChange that
// hands the object to the bar, so an object without an owner notifies nobody.
void TOutBase::NotifyChange(TOutBase* object)
{
    if (owner_)
        owner_->NotifyChange(object);
}

void TOutBase::RedrawItem(TOutItem* item)
{
    if (owner_)
        owner_->RedrawItem(item);
}

// Removal notices climb the same chain, so the bar can drop any hot, dragged, pending, active or
// marked reference to the object.
void TOutBase::NotifyRemove(TOutBase* object)
{
    if (owner_)
        owner_->NotifyRemove(object);
}

void TOutBase::InvalidateBar()
{
    if (owner_)
        owner_->InvalidateBar();
}

// Only the caption rectangle counts here, unlike ObjectAt, which also takes the icon. The release
// and double-click handlers use it to tell a click on the caption from a click on the icon.
bool TOutBase::HitText(const QPoint& point) const { return TextRect.contains(point); }

// Searches depth first. An object's own icon or text rectangle wins over its children, and the
// first child in order that hits is returned. Rectangles emptied by ClearRects or ClipRects
// contain no point, so only laid-out objects can be hit.
TOutBase* TOutBase::ObjectAt(const QPoint& point)
{
    if (BoundsRect.contains(point) || TextRect.contains(point))
        return this;
    for (TOutBase* child : Children())
        if (TOutBase* hit = child->ObjectAt(point))
            return hit;
    return nullptr;
}

// Empties every rectangle in the subtree, so objects left out of the next layout (hidden pages,
// items scrolled away) are neither hit nor drawn.
void TOutBase::ClearRects()
{
    BoundsRect = QRect();
    TextRect = QRect();
    for (TOutBase* child : Children())
        child->ClearRects();
}

// Drops both rectangles of an object whose icon or non-empty caption reaches outside rect, so a
// partly visible item counts as not laid out at all. With rect spanning y 0..99, an icon at y 90
// and 16 high is cleared.
void TOutBase::ClipRects(const QRect& rect)
{
    if (!BoundsRect.isEmpty() && (!rect.contains(BoundsRect) || (!TextRect.isEmpty() && !rect.contains(TextRect)))) {
        BoundsRect = QRect();
        TextRect = QRect();
    }
    for (TOutBase* child : Children())
        child->ClipRects(rect);
}

// Walks up the owners to TOutPages, which answers with its bar; an object without an owner gives
// null.
TCustomOutBar* TOutBase::Bar() const { return owner_ ? owner_->Bar() : nullptr; }

// ---- TOutItem ---------------------------------------------------------------------------------------

TOutItem::TOutItem(TOutPage* page) : TOutBase(page) {}

// The item leaves the page's list before the remove notice goes out. That way the page's vector
// holds no pointer to it, and the bar clears its own references.
TOutItem::~TOutItem()
{
    if (TOutPage* page = Page()) {
        page->Detach(this);
        page->NotifyRemove(this);
    }
}

// Items get an owner only from the constructor or from Place, and both give a page.
TOutPage* TOutItem::Page() const { return static_cast<TOutPage*>(owner_); }

// Returns -1 for an item without a page.
int TOutItem::Index() const { return Page() ? Page()->IndexOf(this) : -1; }

void TOutItem::SetCaption(const QString& caption)
{
    if (caption_ == caption)
        return;
    caption_ = caption;
    NotifyChange(this);
}

void TOutItem::SetImageIndex(int index)
{
    if (imageIndex_ == index)
        return;
    imageIndex_ = index;
    NotifyChange(this);
}

// Draws nothing for an item that has no icon rectangle. The optional fill reaches one pixel beyond
// the icon on each side. A disabled item is drawn at half opacity, and save/restore keeps that
// opacity from affecting later drawing.
void TOutItem::DrawIcon(QPainter& painter, const QColor& background, bool fillBackground, const TOutImageList* images) const
{
    if (BoundsRect.isEmpty())
        return;
    if (fillBackground)
        painter.fillRect(BoundsRect.adjusted(-1, -1, 1, 1), background);
    if (!images || !images->Valid(imageIndex_))
        return;
    painter.save();
    if (!Enabled())
        painter.setOpacity(0.5);
    painter.drawPixmap(BoundsRect.topLeft(), images->Images[static_cast<size_t>(imageIndex_)]);
    painter.restore();
}

// With calculate set, the caption height is measured again for wrapped text in a very tall box,
// and never falls below one line; PaintBar passes false because LayoutBar has already measured it.
// Disabled items are drawn in italic, marked items get a highlight fill behind the text, and
// showFocus adds a dotted frame one pixel inside.
void TOutItem::DrawCaption(QPainter& painter, const QColor& color, bool calculate, bool showFocus, int flags)
{
    if (TextRect.isEmpty())
        return;
    painter.save();
    QFont font = painter.font();
    font.setItalic(!Enabled());
    painter.setFont(font);
    if (calculate) {
        const QRect measured = painter.boundingRect(QRect(TextRect.left(), TextRect.top(), TextRect.width(), 10000), flags, caption_);
        TextRect.setHeight(std::max(measured.height(), painter.fontMetrics().height()));
    }
    if (marked_)
        painter.fillRect(TextRect, OutBarSystemColor(13));
    painter.setPen(color);
    painter.drawText(TextRect, flags, caption_);
    if (showFocus) {
        QPen pen(color, 1, Qt::DotLine);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(TextRect.adjusted(0, 0, -1, -1));
    }
    painter.restore();
}

// ---- TOutPage ---------------------------------------------------------------------------------------

TOutPage::TOutPage(TOutPages* pages) : TOutBase(pages)
{
    // Header text starts in the palette's window text colour and the header background in its
    // button colour.
    Color = OutBarSystemColor(8);
    BkColor = OutBarSystemColor(11);
}

// Deletes from the back until the list is empty; this works because each item's destructor removes
// it from items_. The page then leaves the TOutPages list before telling the bar, in the same
// order the item destructor uses.
TOutPage::~TOutPage()
{
    while (!items_.empty())
        delete items_.back(); // each item takes itself out
    if (auto* pages = static_cast<TOutPages*>(owner_)) {
        pages->pages_.erase(std::remove(pages->pages_.begin(), pages->pages_.end(), this), pages->pages_.end());
        pages->NotifyRemove(this);
    }
}

// Copies the item pointers into a base-class vector for the generic walks in TOutBase.
std::vector<TOutBase*> TOutPage::Children() const { return {items_.begin(), items_.end()}; }

TOutItem* TOutPage::AddItem() { return InsertItem(-1); }

// Any index outside 0..Count() appends. So -1, as AddItem passes, or 99 on a page of 3 items both
// add at the end, and index == Count() also lands at the end.
TOutItem* TOutPage::InsertItem(int index)
{
    auto* item = new TOutItem(this);
    if (index < 0 || index > Count())
        items_.push_back(item);
    else
        items_.insert(items_.begin() + index, item);
    NotifyChange(item);
    return item;
}

// Returns null for an index out of range; Place reads a null before as "append".
TOutItem* TOutPage::Item(int index) const
{
    return index >= 0 && index < Count() ? items_[static_cast<size_t>(index)] : nullptr;
}

int TOutPage::IndexOf(const TOutItem* item) const
{
    auto it = std::find(items_.begin(), items_.end(), item);
    return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

int TOutPage::Index() const
{
    auto* pages = static_cast<TOutPages*>(owner_);
    return pages ? pages->IndexOf(this) : -1;
}

// Erases every occurrence of the item and forgets the selection if it pointed at this item. No
// notice is sent; the callers send it.
void TOutPage::Detach(TOutItem* item)
{
    items_.erase(std::remove(items_.begin(), items_.end(), item), items_.end());
    if (selectedItem_ == item)
        selectedItem_ = nullptr;
}

// Moves an item, possibly from another page or bar, in front of before, or to the end when before
// is null or not on this page. The item is detached first, so IndexOf(before) is read from the
// list without it: with items A B C, Place(A, C) gives B A C.
void TOutPage::Place(TOutItem* item, TOutItem* before)
{
    if (!item || item == before)
        return;
    TOutPage* from = item->Page();
    if (from) {
        // An item leaving for another bar must not stay hot, dragged or marked in the old one.
        if (TCustomOutBar* oldBar = from->Bar(); oldBar && oldBar != Bar()) {
            item->marked_ = false;
            oldBar->ObjectRemoved(item);
        }
        from->Detach(item);
    }
    // The owner is set before NotifyChange so that the notice reaches this page's bar.
    item->owner_ = this;
    const int at = before ? IndexOf(before) : -1;
    if (at < 0)
        items_.push_back(item);
    else
        items_.insert(items_.begin() + at, item);
    // The old page lost an item without a change notice of its own, so its bar is told to repaint.
    if (from && from != this)
        from->InvalidateBar();
    NotifyChange(item);
}

// The item goes before the one now at index. An item that sits earlier on the same page therefore
// lands one slot before that index: A B C with MoveItem(A, 2) gives B A C.
void TOutPage::MoveItem(TOutItem* item, int index) { Place(item, Item(index)); }

void TOutPage::SetCaption(const QString& caption)
{
    if (caption_ == caption)
        return;
    caption_ = caption;
    NotifyChange(this);
}

// firstItem_ can point past the list after removals. Any out-of-range value reads as 0, and an
// empty page gives -1.
int TOutPage::FirstItem() const
{
    if (items_.empty())
        return -1;
    return firstItem_ >= 0 && firstItem_ < Count() ? firstItem_ : 0;
}

// The value is stored unchecked; FirstItem clamps it when it is read.
void TOutPage::SetFirstItem(int index)
{
    firstItem_ = index;
    InvalidateBar();
}

// An item from another page is refused. When the item is visible and on the bar's open page, the
// layout is rebuilt. If the item did not fit, the first shown row moves one step toward it, and
// only one step per call.
void TOutPage::SetSelectedItem(TOutItem* item)
{
    if (item && item->Page() != this)
        return;
    selectedItem_ = item;
    TCustomOutBar* bar = Bar();
    if (bar && item && item->Visible() && bar->ActivePage() == this) {
        bar->LayoutBar();
        if (!item->LaidOut())
            firstItem_ = FirstItem() + (item->Index() < FirstItem() ? -1 : 1);
    }
    InvalidateBar();
}

// ---- TOutPages --------------------------------------------------------------------------------------

TOutPages::TOutPages(TCustomOutBar* bar) : TOutBase(nullptr), bar_(bar) {}

// Deletes from the back; each page's destructor erases itself from pages_, so the loop ends when
// the list is empty.
TOutPages::~TOutPages()
{
    while (!pages_.empty())
        delete pages_.back();
}

std::vector<TOutBase*> TOutPages::Children() const { return {pages_.begin(), pages_.end()}; }

// Pages are appended, and the notice goes straight to the bar through this object's NotifyChange.
TOutPage* TOutPages::AddPage()
{
    auto* page = new TOutPage(this);
    pages_.push_back(page);
    NotifyChange(page);
    return page;
}

TOutPage* TOutPages::GetPage(int index) const
{
    return index >= 0 && index < Count() ? pages_[static_cast<size_t>(index)] : nullptr;
}

int TOutPages::IndexOf(const TOutPage* page) const
{
    auto it = std::find(pages_.begin(), pages_.end(), page);
    return it == pages_.end() ? -1 : static_cast<int>(it - pages_.begin());
}

// Every change notice from a page or item ends here and is passed to the bar, if there is one.
void TOutPages::NotifyChange(TOutBase* object)
{
    if (bar_)
        bar_->ObjectChanged(object);
}

void TOutPages::RedrawItem(TOutItem* item)
{
    if (bar_)
        bar_->ObjectRedraw(item);
}

void TOutPages::NotifyRemove(TOutBase* object)
{
    if (bar_)
        bar_->ObjectRemoved(object);
}

// A null object given to ObjectChanged means a general change, so the bar emits OnChange and
// repaints in full.
void TOutPages::InvalidateBar()
{
    if (bar_)
        bar_->ObjectChanged(nullptr);
}

// ---- TDelayThread -----------------------------------------------------------------------------------

TDelayThread* TDelayThread::Create(int delay, QObject* window, int message, quintptr first, quintptr second)
{
    // Without a target window there is nowhere to post, so no object is created.
    if (!window)
        return nullptr;
    return new TDelayThread(delay, window, message, first, second);
}

// Works on the Qt event loop. A single-shot timer fires after delay ms (negative delays become 0),
// posts the message event to the window and deletes this object. Because the window is its parent,
// the object and its timer go away with it.
TDelayThread::TDelayThread(int delay, QObject* window, int message, quintptr first, quintptr second)
    : QObject(window), window_(window), message_(message), first_(first), second_(second)
{
    QTimer::singleShot(std::max(0, delay), this, [this] {
        if (window_)
            QCoreApplication::postEvent(window_, new TDelayMessageEvent(message_, first_, second_));
        deleteLater();
    });
}

// ---- TInplaceEdit -----------------------------------------------------------------------------------

TInplaceEdit::TInplaceEdit(TCustomOutBar* owner, const QString& text, const QRect& rect) : QLineEdit(text, owner)
{
    // A frameless, centred edit placed exactly over the caption or header rectangle; ClickFocus
    // keeps it out of the tab order.
    setFrame(false);
    setAlignment(Qt::AlignCenter);
    setFocusPolicy(Qt::ClickFocus); // no tab stop
    setTextMargins(2, 2, 2, 0);
    setGeometry(rect);
}

// Setting Result to Cancelled is enough to end the wait loop in EditCaption, which checks it after
// every event.
bool TInplaceEdit::event(QEvent* event)
{
    // Tab never moves the focus away from a running edit: it cancels.
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
            Result = Cancelled;
            return true;
        }
    }
    return QLineEdit::event(event);
}

// Escape cancels. Return sets Accepted, and that alone ends the wait in EditCaption. If the whole
// non-empty text is still selected, Return also clears the selection and moves the cursor to the
// end; otherwise it hides the edit.
void TInplaceEdit::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        Result = Cancelled;
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        Result = Accepted;
        if (!text().isEmpty() && selectedText() == text()) {
            deselect();
            end(false);
        } else {
            hide();
        }
        event->accept();
        return;
    default: QLineEdit::keyPressEvent(event);
    }
}

// ---- TCustomOutBar: state ---------------------------------------------------------------------------

TCustomOutBar::TCustomOutBar(QWidget* parent) : QFrame(parent)
{
    // The page tree is created with this bar as the end point for its notices. The bar takes
    // focus, tracks the mouse without a button pressed (for hot items and scroll repeat), and
    // accepts drops.
    pages_ = new TOutPages(this);
    backGroundColor_ = OutBarSystemColor(3);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAcceptDrops(true);
    SetBorderStyle(TOutBorderStyle::bsSingle);
    resize(150, 2568);
}

// destroying_ is set first, so the remove notices sent while the pages delete themselves are
// ignored by ObjectChanged, ObjectRedraw and ObjectRemoved.
TCustomOutBar::~TCustomOutBar()
{
    destroying_ = true;
    delete pages_;
    pages_ = nullptr;
}

int TCustomOutBar::ActivePageIndex() const { return activePage_ ? pages_->IndexOf(activePage_) : -1; }

// An index out of range gives null, which clears the active page.
void TCustomOutBar::SetActivePageIndex(int index) { SetActivePage(pages_->GetPage(index)); }

// Only pages of this bar are accepted. Smooth sliding runs before activePage_ changes, because
// SmoothSwitch lays out the old state and the new state itself and needs the old page still
// active.
void TCustomOutBar::SetActivePage(TOutPage* page)
{
    if (page && page->Bar() != this)
        return;
    if (page == activePage_)
        return;
    if (activePage_ && page && SmoothSpeed != 0)
        SmoothSwitch(activePage_, page);
    if (activePage_)
        activePage_->selected_ = false;
    activePage_ = page;
    if (page)
        page->selected_ = true;
    hotItem_ = nullptr; // it belonged to the page that went away
    emit OnPageChange();
    update();
}

TOutItem* TCustomOutBar::GetSelectedItem() const { return activePage_ ? activePage_->SelectedItem() : nullptr; }

// Nested calls are counted. Only the outermost pair turns painting off and back on, and the last
// EndUpdate repaints once.
void TCustomOutBar::BeginUpdate()
{
    if (updateDepth_++ == 0)
        setUpdatesEnabled(false);
}

void TCustomOutBar::EndUpdate()
{
    // An EndUpdate without a matching BeginUpdate is ignored, so the count never goes below zero.
    if (updateDepth_ == 0)
        return;
    if (--updateDepth_ == 0) {
        setUpdatesEnabled(true);
        update();
    }
}

// Both image lists carry the bar's background colour. It is kept in step here and in the image
// setters, so a list set later also gets the current colour.
void TCustomOutBar::SetBackGroundColor(const QColor& color)
{
    backGroundColor_ = color;
    largeImages_.BkColor = color;
    smallImages_.BkColor = color;
    update();
}

// The list is copied and given the bar's colour, replacing whatever colour it came with.
void TCustomOutBar::SetLargeImages(const TOutImageList& images)
{
    largeImages_ = images;
    largeImages_.BkColor = backGroundColor_;
    update();
}

void TCustomOutBar::SetSmallImages(const TOutImageList& images)
{
    smallImages_ = images;
    smallImages_.BkColor = backGroundColor_;
    update();
}

void TCustomOutBar::SetStyle(TOutBarStyle style)
{
    style_ = style;
    update();
}

// Only bsSingle gets a sunken frame; every other style gets no frame.
void TCustomOutBar::SetBorderStyle(TOutBorderStyle style)
{
    borderStyle_ = style;
    if (style == TOutBorderStyle::bsSingle)
        setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    else
        setFrameStyle(QFrame::NoFrame);
    update();
}

// The object is not used: any change emits OnChange and repaints the whole bar. Nothing happens
// while the bar is being destroyed.
void TCustomOutBar::ObjectChanged(TOutBase*)
{
    if (destroying_)
        return;
    emit OnChange();
    update();
}

// Repaints only the item's icon and caption plus 2 pixels around them. That margin covers the hot
// frame, which is drawn one pixel outside the icon.
void TCustomOutBar::ObjectRedraw(TOutItem* item)
{
    if (destroying_ || !item)
        return;
    if (item->LaidOut())
        update(item->BoundsRect.united(item->TextRect).adjusted(-2, -2, 2, 2));
}

// Clears every reference the bar holds to the object, including the marked list, so none of them
// points at a deleted item or at an item moved to another bar.
void TCustomOutBar::ObjectRemoved(TOutBase* object)
{
    if (destroying_)
        return;
    if (hotItem_ == object)
        hotItem_ = nullptr;
    if (draggedItem_ == object)
        draggedItem_ = nullptr;
    if (pendingPage_ == object)
        pendingPage_ = nullptr;
    if (activePage_ == object)
        activePage_ = nullptr;
    marked_.erase(std::remove(marked_.begin(), marked_.end(), object), marked_.end());
    update();
}

// ---- Layout -----------------------------------------------------------------------------------------

void TCustomOutBar::LayoutBar()
{
    // Starts from empty rectangles everywhere, so anything not placed below counts as not laid
    // out.
    pages_->ClearRects();
    upRect_ = downRect_ = itemArea_ = QRect();
    const QRect client = contentsRect();
    const QFontMetrics metrics(font());
    const int textHeight = metrics.height();
    // A header is one line of text plus 6 pixels.
    const int headerHeight = textHeight + 6;
    const bool large = style_ == TOutBarStyle::osLargeIcon;
    // The icon size comes from the image list of the current style; without a list it is 32 or 16
    // pixels square.
    if (large)
        iconSize_ = LargeImages() ? largeImages_.Size : QSize(32, 32);
    else
        iconSize_ = SmallImages() ? smallImages_.Size : QSize(16, 16);

    auto header = [&](TOutPage* page, int top) { page->BoundsRect = QRect(client.left(), top, client.width(), headerHeight); };
    const int count = pages_->Count();
    const int active = ActivePageIndex();
    int top = client.top();
    // With no active page, only the visible headers are stacked from the top. There is then no
    // item area and no scroll button.
    if (active < 0) {
        for (int i = 0; i < count; ++i)
            if (TOutPage* page = pages_->GetPage(i); page->Visible()) {
                header(page, top);
                top += headerHeight;
            }
        return;
    }
    // Headers up to and including the active one stack from the top, the ones after it stack
    // upward from the bottom, and the items fill the space between. Example: client y 0..299,
    // headers 20 high, four pages with page 1 active. Headers land at 0 and 20, pages 3 and 2 at
    // 280 and 260, and the item area is 40..259.
    for (int i = 0; i < active; ++i)
        if (TOutPage* page = pages_->GetPage(i); page->Visible()) {
            header(page, top);
            top += headerHeight;
        }
    const int buttonLeft = client.left() + client.width() - 20;
    // The up button sits 2 pixels below the active header and 4 pixels in from the right edge.
    upRect_ = QRect(buttonLeft, top + textHeight + 8, 16, 16);
    header(activePage_, top);
    top += headerHeight;
    int bottom = client.top() + client.height(); // one below the last row
    for (int i = count - 1; i > active; --i)
        if (TOutPage* page = pages_->GetPage(i); page->Visible()) {
            bottom -= headerHeight;
            header(page, bottom);
        }
    // The down button ends 8 pixels above the first header of the lower group.
    downRect_ = QRect(buttonLeft, bottom - 8 - 16, 16, 16);
    itemArea_ = QRect(client.left(), top, client.width(), std::max(0, bottom - top));

    // gap is a third of the icon width and spaces the rows and the top. Large icons are centred;
    // small ones sit half an icon in from the left.
    const int w = iconSize_.width(), h = iconSize_.height();
    const int gap = w / 3;
    const int iconLeft = large ? client.left() + client.width() / 2 - w / 2 : client.left() + w / 2;
    const int areaBottom = itemArea_.top() + itemArea_.height();
    int y = itemArea_.top() + gap;
    TOutPage* page = activePage_;
    const int first = page->FirstItem();
    // Rows start at the first shown item. Hidden items take no space, and the loop stops once a
    // row would begin below the area.
    for (int i = std::max(first, 0); i < page->Count(); ++i) {
        TOutItem* item = page->Item(i);
        if (!item->Visible())
            continue;
        if (y >= areaBottom)
            break;
        const QRect icon(iconLeft, y, w, h);
        QRect caption;
        if (large) {
            y += h + 2;
            // Half an icon height to each side, widened (within the area) until the longest word
            // fits: the font here may be wider than the one the proportions were made for.
            int half = h / 2;
            // Example: icon 32 wide and a word 80 pixels wide. half becomes max(16, 49/2 + 1) =
            // 25, so the caption spans 31 + 50 + 1 = 82 pixels, enough for the word.
            for (const QString& word : item->Caption().split(QLatin1Char(' '), Qt::SkipEmptyParts))
                half = std::max(half, (metrics.horizontalAdvance(word) - w + 1) / 2 + 1);
            const int left = std::max(itemArea_.left(), iconLeft - half);
            const int right = std::min(itemArea_.right(), iconLeft + w - 1 + half);
            // The height is the wrapped text height in a tall box, at least one line, and the next
            // row starts a gap below it.
            const QRect measured = metrics.boundingRect(QRect(left, y, right - left + 1, 10000),
                                                        Qt::AlignHCenter | Qt::TextWordWrap, item->Caption());
            caption = QRect(left, y, right - left + 1, std::max(measured.height(), textHeight));
            y = caption.bottom() + 1 + gap;
        } else {
            // In small icon style the caption runs from just right of the icon to the right edge
            // of the area, and is as tall as the icon.
            caption = QRect(icon.right() + 3, y, itemArea_.right() - icon.right() - 2, h);
            y += h + 2;
        }
        item->BoundsRect = icon;
        item->TextRect = caption;
        // An item that reaches outside the area loses both rectangles, so a row cut off at the
        // bottom is neither drawn nor hit.
        item->ClipRects(itemArea_);
    }
    // hidden becomes true when some visible item from the first shown one onward got no
    // rectangles, meaning more items lie below. Without hidden, or with the last item first, the
    // up button goes away. The down button goes away when nothing is scrolled off above.
    bool hidden = false;
    for (int i = std::max(first, 0); i < page->Count() && !hidden; ++i)
        hidden = page->Item(i)->Visible() && !page->Item(i)->LaidOut();
    if (first == page->Count() - 1 || !hidden)
        upRect_ = QRect();
    if (first <= 0)
        downRect_ = QRect();
}

TOutBase* TCustomOutBar::ObjectAt(const QPoint& point) const { return pages_->ObjectAt(point); }

// Lays out first so the buttons match the current state. A positive direction moves forward one
// item only while the up button exists; a negative one moves back only while something is scrolled
// off. The result says whether it scrolled, and the hot item is dropped because its rectangle has
// just moved.
bool TCustomOutBar::ScrollActivePage(int direction)
{
    if (!activePage_)
        return false;
    LayoutBar();
    const int first = activePage_->FirstItem();
    if (direction > 0) {
        if (upRect_.isEmpty())
            return false;
        activePage_->firstItem_ = first + 1;
    } else {
        if (first <= 0)
            return false;
        activePage_->firstItem_ = first - 1;
    }
    hotItem_ = nullptr;
    update();
    return true;
}

// ---- Painting ---------------------------------------------------------------------------------------

void TCustomOutBar::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event); // the border
    QPainter painter(this);
    // While SmoothSwitch runs, the picture it prepares is shown instead of a fresh layout.
    if (smoothFrame_) {
        painter.drawPixmap(0, 0, *smoothFrame_);
        return;
    }
    PaintBar(painter);
}

void TCustomOutBar::PaintBar(QPainter& painter)
{
    // Each paint rebuilds the layout from the current state. Headers and items with empty
    // rectangles are skipped.
    LayoutBar();
    painter.fillRect(contentsRect(), backGroundColor_);
    for (int i = 0; i < pages_->Count(); ++i)
        if (pages_->GetPage(i)->LaidOut())
            DrawHeader(painter, pages_->GetPage(i));
    if (activePage_) {
        const bool large = style_ == TOutBarStyle::osLargeIcon;
        const TOutImageList* images = large ? LargeImages() : SmallImages();
        const int flags = large ? Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap : Qt::AlignLeft | Qt::AlignVCenter;
        // Clipping to the item area keeps icons and captions off the headers below.
        painter.setClipRect(itemArea_);
        for (int i = 0; i < activePage_->Count(); ++i) {
            TOutItem* item = activePage_->Item(i);
            if (!item->LaidOut())
                continue;
            item->DrawIcon(painter, backGroundColor_, false, images);
            // Only the selected item of a focused bar gets the dotted focus frame.
            item->DrawCaption(painter, OutBarSystemColor(19), false, hasFocus() && activePage_->SelectedItem() == item, flags);
            // The hot item gets a raised frame one pixel outside its icon: light on the top and
            // left, shadow on the bottom and right.
            if (item == hotItem_) {
                const QRect r = item->BoundsRect.adjusted(-1, -1, 1, 1);
                painter.setPen(OutBarSystemColor(20));
                painter.drawLine(r.topLeft(), r.topRight());
                painter.drawLine(r.topLeft(), r.bottomLeft());
                painter.setPen(OutBarSystemColor(21));
                painter.drawLine(r.bottomLeft(), r.bottomRight());
                painter.drawLine(r.topRight(), r.bottomRight());
            }
        }
        painter.setClipping(false);
        // The buttons are drawn with clipping off; pressedButton_ is 1 for the up button and -1
        // for the down button.
        if (!upRect_.isEmpty())
            DrawScrollButton(painter, upRect_, true, pressedButton_ == 1);
        if (!downRect_.isEmpty())
            DrawScrollButton(painter, downRect_, false, pressedButton_ == -1);
    }
}

void TCustomOutBar::DrawHeader(QPainter& painter, TOutPage* page)
{
    // The header leaves 2 pixels free at the bottom, gets a raised frame with an inner dark line,
    // and shows its caption in the page's font styles and colour. The open page of a focused bar
    // also gets a dotted focus frame.
    const QRect r = page->BoundsRect.adjusted(0, 0, 0, -2);
    painter.fillRect(r, page->BkColor);
    painter.setPen(OutBarSystemColor(20));
    painter.drawLine(r.topLeft(), r.topRight());
    painter.drawLine(r.topLeft(), r.bottomLeft());
    painter.setPen(OutBarSystemColor(21));
    painter.drawLine(r.bottomLeft(), r.bottomRight());
    painter.drawLine(r.topRight(), r.bottomRight());
    painter.setPen(OutBarSystemColor(16));
    painter.drawLine(r.left() + 1, r.bottom() - 1, r.right() - 1, r.bottom() - 1);
    painter.drawLine(r.right() - 1, r.top() + 1, r.right() - 1, r.bottom() - 1);

    painter.save();
    QFont font = this->font();
    font.setBold(page->FontStyles & fsBold);
    font.setItalic(page->FontStyles & fsItalic);
    font.setUnderline(page->FontStyles & fsUnderline);
    font.setStrikeOut(page->FontStyles & fsStrikeOut);
    painter.setFont(font);
    painter.setPen(page->Color);
    const QRect text = r.adjusted(2, 2, -2, -2);
    painter.drawText(text, Qt::AlignCenter, page->Caption());
    if (hasFocus() && page == activePage_) {
        painter.setPen(QPen(page->Color, 1, Qt::DotLine));
        painter.drawRect(text.adjusted(0, 0, -1, -1));
    }
    painter.restore();
}

void TCustomOutBar::DrawScrollButton(QPainter& painter, const QRect& rect, bool up, bool pressed)
{
    const QPalette& palette = this->palette();
    painter.fillRect(rect, palette.color(QPalette::Button));
    const QRect r = rect.adjusted(0, 0, -1, -1);
    // The frame is light at top left and shadowed at bottom right when raised; the two colours
    // swap when pressed.
    painter.setPen(pressed ? OutBarSystemColor(21) : OutBarSystemColor(20));
    painter.drawLine(r.topLeft(), r.topRight());
    painter.drawLine(r.topLeft(), r.bottomLeft());
    painter.setPen(pressed ? OutBarSystemColor(20) : OutBarSystemColor(21));
    painter.drawLine(r.bottomLeft(), r.bottomRight());
    painter.drawLine(r.topRight(), r.bottomRight());
    // The arrow inside the button inset by 2, shifted by a pixel while pressed.
    const QRect inner = rect.adjusted(4, 5, -4, -5).translated(pressed ? 1 : 0, pressed ? 1 : 0);
    QPolygon arrow;
    // The arrow is a triangle that points up or down inside the inner rectangle.
    if (up)
        arrow << QPoint(inner.center().x(), inner.top()) << inner.bottomLeft() << inner.bottomRight();
    else
        arrow << inner.topLeft() << inner.topRight() << QPoint(inner.center().x(), inner.bottom());
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.color(QPalette::ButtonText));
    painter.drawPolygon(arrow);
    painter.setBrush(Qt::NoBrush);
}

void TCustomOutBar::SmoothSwitch(TOutPage* from, TOutPage* to)
{
    // Animates a page switch. A band of a grabbed picture of the bar slides one logical pixel per
    // step, for as far as the first moving header travels, and each step is painted at once.
    // Nothing happens when the bar is hidden, updates are off, or a page is missing.
    if (SmoothSpeed == 0 || !isVisible() || !updatesEnabled())
        return;
    const int fromIndex = pages_->IndexOf(from), toIndex = pages_->IndexOf(to);
    if (fromIndex < 0 || toIndex < 0 || fromIndex == toIndex)
        return;
    // Where the headers between the two pages are now and where they will be.
    LayoutBar();
    // moving is the first page whose header changes place, the one after the upper of the two
    // pages. Going from page 3 to page 1 moves headers 2 and 3 down; going from page 1 to page 3
    // moves them up.
    const int moving = toIndex < fromIndex ? toIndex + 1 : fromIndex + 1;
    const int last = toIndex < fromIndex ? fromIndex : toIndex;
    const int oldTop = pages_->GetPage(moving)->BoundsRect.top();
    const int oldBottom = pages_->GetPage(last)->BoundsRect.bottom() + 1;
    const int areaBottom = itemArea_.top() + itemArea_.height();
    const int areaTop = itemArea_.top();
    TOutPage* keep = activePage_;
    // activePage_ is swapped only for this second layout and then put back, because SetActivePage
    // makes the real change after this method returns.
    activePage_ = to;
    LayoutBar();
    const int newTop = pages_->GetPage(moving)->BoundsRect.top();
    activePage_ = keep;
    LayoutBar();
    // One step per pixel, so distance is also the number of repaints.
    const int distance = std::abs(newTop - oldTop);
    if (distance == 0)
        return;

    const QRect client = contentsRect();
    QRect band; // the part of the bar that slides, in widget coordinates
    int direction;
    if (toIndex < fromIndex) { // the new page lies above: everything below its header slides down
        band = QRect(client.left(), oldTop, client.width(), areaBottom - oldTop);
        direction = 1;
    } else { // the headers below the old page slide up over its items
        band = QRect(client.left(), areaTop, client.width(), oldBottom - areaTop);
        direction = -1;
    }
    // The grab is in device pixels. The band is therefore converted by the pixel ratio, and each
    // step scrolls by the rounded ratio, e.g. 2 device pixels per step at ratio 2.
    QPixmap frame = grab();
    const qreal ratio = frame.devicePixelRatio();
    const QRect deviceBand(QPoint(qRound(band.left() * ratio), qRound(band.top() * ratio)),
                           QSize(qRound(band.width() * ratio), qRound(band.height() * ratio)));
    const int step = std::max(1, qRound(ratio));
    QPointer<TCustomOutBar> self(this);
    // The pointer is set only for the loop; until it is cleared below, paintEvent draws this
    // picture instead of the bar.
    smoothFrame_ = &frame;
    for (int i = 1; i <= distance; ++i) {
        QRegion exposed;
        // The strips uncovered by the scroll are returned in exposed and filled with the
        // background colour, after converting them back to logical coordinates for the painter.
        frame.scroll(0, direction * step, deviceBand, &exposed);
        {
            QPainter painter(&frame);
            for (const QRect& r : exposed)
                painter.fillRect(QRectF(r.left() / ratio, r.top() / ratio, r.width() / ratio, r.height() / ratio), backGroundColor_);
        }
        // repaint paints immediately instead of queueing, so every step shows. Every SmoothSpeed
        // steps the loop sleeps 1 ms, so a larger SmoothSpeed means fewer pauses and a faster
        // slide.
        repaint(band);
        if (i % SmoothSpeed == 0)
            QThread::msleep(1);
    }
    smoothFrame_ = nullptr;
}

// ---- Timing -------------------------------------------------------------------------------------------

void TCustomOutBar::Post(int kind, quintptr tag)
{
    // kind travels as the first value and tag as the second, after Delay ms. DelayMessage compares
    // the tag with the bar's state when it arrives.
    TDelayThread::Create(Delay, this, WM_OUTBARDELAY, static_cast<quintptr>(kind), tag);
}

// Each call over a button raises the sequence and posts a scroll carrying it, so only the latest
// post still matches. Since every mouse move calls this, scrolling starts only once the pointer
// has rested Delay ms on a button, and then repeats every Delay ms.
void TCustomOutBar::ScrollRepeatTest(const QPoint& point)
{
    LayoutBar();
    if (upRect_.contains(point)) {
        ++scrollSequence_;
        Post(2, static_cast<quintptr>(scrollSequence_));
    } else if (downRect_.contains(point)) {
        ++scrollSequence_;
        Post(3, static_cast<quintptr>(scrollSequence_));
    } else {
        scrollSequence_ = 0; // whatever is still under way arrives outdated
    }
}

// Each kind checks that its tag still names the current state, so messages made outdated by later
// events do nothing. Kind 0 switches to the page a drag rests on, kind 1 starts dragging the item
// still pressed and hot, and kinds 2 and 3 scroll and schedule the next repeat.
void TCustomOutBar::DelayMessage(int kind, quintptr tag)
{
    switch (kind) {
    case 0:
        if (pendingPage_ && tag == reinterpret_cast<quintptr>(pendingPage_)) {
            QApplication::beep();
            TOutPage* page = pendingPage_;
            // The pending page is cleared before SetActivePage, so a second message with the same
            // tag cannot switch again.
            pendingPage_ = nullptr;
            SetActivePage(page);
        }
        break;
    case 1:
        // The drag runs a nested loop and the bar may be destroyed during it, so self is checked
        // before any member is touched. Afterwards the press state is reset here; a release that
        // still arrives finds dragStarted_ set and only clears it.
        if (!ItemsFixed && leftDown_ && hotItem_ && tag == reinterpret_cast<quintptr>(hotItem_)) {
            QPointer<TCustomOutBar> self(this);
            draggedItem_ = hotItem_;
            dragStarted_ = true;
            BeginItemDrag(draggedItem_);
            if (!self)
                return;
            draggedItem_ = nullptr;
            leftDown_ = false;
            pressedButton_ = 0;
            update();
        }
        break;
    case 2:
    case 3:
        if (scrollSequence_ != 0 && tag == static_cast<quintptr>(scrollSequence_)) {
            ScrollActivePage(kind == 2 ? 1 : -1);
            // A pointer that has left the bar tests as a point outside both buttons, which ends
            // the repeating.
            ScrollRepeatTest(pointerInside_ ? lastPoint_ : QPoint(-1, -1));
        }
        break;
    default: break;
    }
}

bool TCustomOutBar::event(QEvent* event)
{
    // Delay events are always consumed, but only those carrying WM_OUTBARDELAY are acted on.
    if (event->type() == DelayMessageEventType) {
        auto* message = static_cast<TDelayMessageEvent*>(event);
        if (message->Message == WM_OUTBARDELAY)
            DelayMessage(static_cast<int>(message->WParam), message->LParam);
        return true;
    }
    return QFrame::event(event);
}

void TCustomOutBar::BeginItemDrag(TOutItem* item)
{
    auto* drag = new QDrag(this);
    auto* data = new QMimeData;
    // The item's pointer value is written in decimal. AcceptsDrag and dropEvent only test that the
    // format is present and take the item from the source bar's DraggedItem.
    data->setData(OutBarItemMimeType, QByteArray::number(static_cast<qulonglong>(reinterpret_cast<quintptr>(item))));
    drag->setMimeData(data);
    const TOutImageList* images = style_ == TOutBarStyle::osLargeIcon ? LargeImages() : SmallImages();
    if (images && images->Valid(item->ImageIndex()))
        drag->setPixmap(images->Images[static_cast<size_t>(item->ImageIndex())]);
    // exec waits in a nested event loop until the drag is dropped or cancelled.
    drag->exec(Qt::MoveAction);
}

// ---- Mouse --------------------------------------------------------------------------------------------

void TCustomOutBar::SetHotItem(TOutItem* item)
{
    // Redraws both the old and the new hot item so the raised frame moves from one to the other.
    if (item == hotItem_)
        return;
    if (hotItem_)
        ObjectRedraw(hotItem_);
    hotItem_ = item;
    if (hotItem_)
        ObjectRedraw(hotItem_);
}

void TCustomOutBar::mouseMoveEvent(QMouseEvent* event)
{
    // No hover tracking while a caption edit is running.
    if (renaming_)
        return;
    const QPoint point = event->position().toPoint();
    lastPoint_ = point;
    pointerInside_ = true;
    LayoutBar();
    // Disabled items never become hot, and every move also feeds the scroll repeat.
    auto* item = qobject_cast<TOutItem*>(ObjectAt(point));
    SetHotItem(item && item->Enabled() ? item : nullptr);
    ScrollRepeatTest(point);
}

void TCustomOutBar::leaveEvent(QEvent* event)
{
    // Leaving stops the scroll repeat. The hot item stays while the button is down, so a pending
    // drag start can still match its tag.
    pointerInside_ = false;
    scrollSequence_ = 0;
    if (!leftDown_)
        SetHotItem(nullptr);
    QFrame::leaveEvent(event);
}

void TCustomOutBar::mousePressEvent(QMouseEvent* event)
{
    if (renaming_)
        return;
    if (event->button() != Qt::LeftButton) {
        QFrame::mousePressEvent(event);
        return;
    }
    const QPoint point = event->position().toPoint();
    // A click takes the focus unless the bar's focus policy is NoFocus.
    if (!hasFocus() && focusPolicy() != Qt::NoFocus)
        setFocus(Qt::MouseFocusReason);
    leftDown_ = true;
    dragStarted_ = false;
    lastPoint_ = point;
    pointerInside_ = true;
    LayoutBar();
    auto* item = qobject_cast<TOutItem*>(ObjectAt(point));
    SetHotItem(item && item->Enabled() ? item : nullptr);
    // A press on an item schedules a drag start after Delay. Releasing first clears leftDown_, and
    // moving to another item changes hotItem_; either way the message then does nothing.
    if (hotItem_)
        Post(1, reinterpret_cast<quintptr>(hotItem_));
    if (upRect_.contains(point))
        pressedButton_ = 1;
    else if (downRect_.contains(point))
        pressedButton_ = -1;
    update();
}

void TCustomOutBar::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QFrame::mouseReleaseEvent(event);
        return;
    }
    leftDown_ = false;
    pressedButton_ = 0;
    // A release that ends a drag, or that comes during a rename, only resets state.
    if (dragStarted_ || renaming_) {
        dragStarted_ = false;
        update();
        return;
    }
    const QPoint point = event->position().toPoint();
    LayoutBar();
    // The scroll buttons lie on top of the items.
    if (upRect_.contains(point)) {
        ScrollActivePage(1);
    } else if (downRect_.contains(point)) {
        ScrollActivePage(-1);
    } else if (TOutBase* hit = ObjectAt(point)) {
        if (auto* page = qobject_cast<TOutPage*>(hit)) {
            if (page->Enabled())
                SetActivePage(page);
        } else if (auto* item = qobject_cast<TOutItem*>(hit); item && item->Enabled()) {
            // Ctrl-click on a caption marks the item. A plain caption click in large icon style
            // only selects it. Anything else on an enabled item counts as a click, which may post
            // a menu command.
            if ((event->modifiers() & Qt::ControlModifier) && item->HitText(point))
                MarkItem(item);
            else if (style_ == TOutBarStyle::osLargeIcon && item->HitText(point))
                item->Page()->SetSelectedItem(item);
            else
                ItemClick(item);
        }
    }
    update();
}

void TCustomOutBar::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (renaming_ || event->button() != Qt::LeftButton)
        return;
    const QPoint point = event->position().toPoint();
    LayoutBar();
    TOutBase* hit = ObjectAt(point);
    if (auto* item = qobject_cast<TOutItem*>(hit)) {
        // Double-clicking the caption of an editable item renames it, and a double click elsewhere
        // on an enabled item is passed on as a double click. An editable header is renamed.
        if (item->Enabled() && !item->ReadOnly() && item->HitText(point))
            RenameItem(item);
        else if (item->Enabled())
            ItemDblClick(item);
    } else if (auto* page = qobject_cast<TOutPage*>(hit)) {
        if (page->Enabled() && !page->ReadOnly())
            RenamePage(page);
    }
}

// ---- Items ----------------------------------------------------------------------------------------------

void TCustomOutBar::ItemClick(TOutItem* item)
{
    if (!item || !item->Enabled())
        return;
    // Type and tag are read before the signal because handlers may delete the item; the check on
    // self stops here if they deleted the bar.
    const bool menu = item->ItemType == TOutItemType::itscMenu;
    const int tag = item->Tag;
    item->Page()->SetSelectedItem(item);
    QPointer<TCustomOutBar> self(this);
    emit OnClick();
    if (!self || !menu)
        return;
    // A menu item's command goes, as a posted event carrying its tag, to the first top-level main
    // window, or else to this bar's window.
    QWidget* target = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(widget)) {
            target = widget;
            break;
        }
    QCoreApplication::postEvent(target ? target : window(), new TMenuCommandEvent(tag));
}

void TCustomOutBar::ItemDblClick(TOutItem* item)
{
    if (!item || !item->Enabled())
        return;
    item->Page()->SetSelectedItem(item);
    emit OnDblClick();
}

void TCustomOutBar::DeleteItem(TOutItem* item)
{
    // Read-only items, and items of a bar with ItemsFixed set, are never deleted. The handler can
    // veto through allow, and the guard skips deleting an item the handler already removed. The
    // item's destructor detaches it and notifies the bar.
    if (!item || item->ReadOnly() || ItemsFixed)
        return;
    QPointer<TOutItem> guard(item);
    bool allow = true;
    emit OnDeleteItem(item, allow);
    if (allow && guard)
        delete guard.data();
}

void TCustomOutBar::MarkItem(TOutItem* item)
{
    // The flag and the bar's list are kept in step, so marking an item twice adds it only once.
    if (!item || item->marked_)
        return;
    item->marked_ = true;
    marked_.push_back(item);
    ObjectRedraw(item);
}

void TCustomOutBar::UnmarkAll()
{
    // Clears every flag and repaints each item before emptying the list.
    for (TOutItem* item : marked_) {
        item->marked_ = false;
        ObjectRedraw(item);
    }
    marked_.clear();
}

void TCustomOutBar::MoveMarkedItems()
{
    if (!activePage_ || ItemsFixed)
        return;
    // They go before the selected item (the first unmarked one from there on), else to the end.
    TOutItem* before = nullptr;
    // Example with items A B C D and C marked. With B selected the target is B, and the result is
    // A C B D. With C selected the target is D, giving A B C D.
    if (TOutItem* selected = activePage_->SelectedItem())
        for (int i = selected->Index(); i < activePage_->Count() && !before; ++i)
            if (!activePage_->Item(i)->Marked())
                before = activePage_->Item(i);
    const std::vector<TOutItem*> moving = marked_;
    for (TOutItem* item : moving)
        activePage_->Place(item, before);
    UnmarkAll();
    update();
}

bool TCustomOutBar::EditCaption(TOutBase* object, const QRect& rect, QString& text)
{
    // Shows an in-place edit over rect and waits in a nested event loop until the edit is answered
    // or hidden, or until the edit, the object or the bar goes away. It returns true only for an
    // accepted edit of an object that still exists, and writes the new text into text. An empty
    // rectangle (object not laid out) or an edit already running gives false at once.
    if (rect.isEmpty() || renaming_)
        return false;
    QPointer<TCustomOutBar> self(this);
    QPointer<TOutBase> watched(object);
    renaming_ = true;
    QPointer<TInplaceEdit> edit = new TInplaceEdit(this, text, rect);
    edit->show();
    edit->setFocus(Qt::OtherFocusReason);
    edit->selectAll();
    // An edit whose window was closed meanwhile can never be answered: it counts as cancelled.
    while (self && edit && watched && edit->Result == TInplaceEdit::Editing && edit->isVisible())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (!self)
        return false; // the edit went with the bar
    // renaming_ blocks the bar's mouse and key handling for the whole edit and is cleared only
    // after the loop ends.
    renaming_ = false;
    const bool accepted = edit && watched && edit->Result == TInplaceEdit::Accepted;
    if (accepted)
        text = edit->text();
    delete edit.data();
    // Focus returns to the bar if it had it, or if nothing in the window has focus.
    if (hasFocus() || !focusWidget())
        setFocus(Qt::OtherFocusReason);
    return accepted;
}

void TCustomOutBar::RenamePage(TOutPage* page)
{
    if (!page)
        return;
    // Laid out first so the header rectangle that the edit covers is current.
    LayoutBar();
    QPointer<TOutPage> guard(page);
    QString text = page->Caption();
    const bool accepted = EditCaption(page, page->BoundsRect, text);
    if (!guard)
        return;
    if (accepted)
        page->SetCaption(text);
    // Notifies even after a cancel, which emits OnChange and repaints the bar.
    page->NotifyChange(page);
}

void TCustomOutBar::RenameItem(TOutItem* item)
{
    if (!item)
        return;
    // Same steps as RenamePage, using the caption rectangle.
    LayoutBar();
    QPointer<TOutItem> guard(item);
    QString text = item->Caption();
    const bool accepted = EditCaption(item, item->TextRect, text);
    if (!guard)
        return;
    if (accepted)
        item->SetCaption(text);
    item->NotifyChange(item);
}

// ---- Keys -------------------------------------------------------------------------------------------------

void TCustomOutBar::SelectStep(int step)
{
    if (!activePage_)
        return;
    TOutItem* current = activePage_->SelectedItem();
    // Starts from the selected item, or from just outside the list when none is selected, and
    // steps over hidden items. At either end nothing changes. With no selection, Down picks the
    // first visible item and Up the last.
    const int start = current ? current->Index() : (step > 0 ? -1 : activePage_->Count());
    for (int i = start + step; i >= 0 && i < activePage_->Count(); i += step)
        if (TOutItem* item = activePage_->Item(i); item->Visible()) {
            activePage_->SetSelectedItem(item);
            return;
        }
}

void TCustomOutBar::keyPressEvent(QKeyEvent* event)
{
    if (renaming_)
        return;
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    // Enter clicks the selected item and Ctrl+Enter renames it. Page Up and Page Down switch to
    // the neighbouring page, and Up and Down move the selection. Ctrl+Insert marks, and
    // Shift+Insert moves the marked items. Handled keys are accepted; other keys go to QFrame.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (TOutItem* item = GetSelectedItem()) {
            if (ctrl)
                RenameItem(item);
            else
                ItemClick(item);
        }
        break;
    case Qt::Key_Escape: UnmarkAll(); break;
    case Qt::Key_PageUp:
        if (ActivePageIndex() > 0)
            SetActivePageIndex(ActivePageIndex() - 1);
        break;
    case Qt::Key_PageDown:
        if (ActivePageIndex() < pages_->Count() - 1)
            SetActivePageIndex(ActivePageIndex() + 1);
        break;
    case Qt::Key_Up: SelectStep(-1); break;
    case Qt::Key_Down: SelectStep(1); break;
    case Qt::Key_Insert:
        if (ctrl)
            MarkItem(GetSelectedItem());
        else if (shift)
            MoveMarkedItems();
        break;
    case Qt::Key_Delete: DeleteItem(GetSelectedItem()); break;
    default: QFrame::keyPressEvent(event); return;
    }
    event->accept();
}

// ---- Dragging and dropping ----------------------------------------------------------------------------------

bool TCustomOutBar::AcceptsDrag(const QDropEvent* event) const
{
    const QMimeData* data = event->mimeData();
    // A drag from any out bar is accepted only while that bar has an item being dragged. Other
    // drags need imgShellFile other than -1 and at least one local file URL.
    if (!data || ItemsFixed)
        return false;
    if (auto* source = qobject_cast<TCustomOutBar*>(event->source()))
        return data->hasFormat(OutBarItemMimeType) && source->DraggedItem();
    if (imgShellFile == -1 || !data->hasUrls())
        return false;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            return true;
    return false;
}

void TCustomOutBar::DragOver(QDropEvent* event)
{
    const QPoint point = event->position().toPoint();
    lastPoint_ = point;
    pointerInside_ = true;
    LayoutBar();
    // Over another page's header, a delayed switch is posted once per header and scrolling stops.
    // Anywhere else the pending switch is dropped, and the scroll buttons repeat as they do for a
    // mouse move.
    auto* page = qobject_cast<TOutPage*>(ObjectAt(point));
    if (page && page != activePage_) {
        scrollSequence_ = 0;
        if (page != pendingPage_) {
            pendingPage_ = page;
            Post(0, reinterpret_cast<quintptr>(page));
        }
    } else {
        pendingPage_ = nullptr; // back over the active page: no switch
        ScrollRepeatTest(point);
    }
}

void TCustomOutBar::dragEnterEvent(QDragEnterEvent* event)
{
    if (!AcceptsDrag(event)) {
        event->ignore();
        return;
    }
    // Items from another out bar are moved; files are copied.
    event->setDropAction(qobject_cast<TCustomOutBar*>(event->source()) ? Qt::MoveAction : Qt::CopyAction);
    event->accept();
    DragOver(event);
}

void TCustomOutBar::dragMoveEvent(QDragMoveEvent* event)
{
    if (!AcceptsDrag(event)) {
        event->ignore();
        return;
    }
    event->setDropAction(qobject_cast<TCustomOutBar*>(event->source()) ? Qt::MoveAction : Qt::CopyAction);
    event->accept();
    DragOver(event);
}

void TCustomOutBar::dragLeaveEvent(QDragLeaveEvent* event)
{
    // Leaving cancels the pending page switch and the scroll repeat, so their messages find
    // nothing to match.
    pendingPage_ = nullptr;
    scrollSequence_ = 0;
    pointerInside_ = false;
    QFrame::dragLeaveEvent(event);
}

bool TCustomOutBar::DropTarget(const QPoint& point, TOutPage*& page, int& index) const
{
    // An item gives its page and its index, so the drop goes before it. A header gives that page,
    // and the drop appends. Anywhere else the drop appends to the active page, but only inside the
    // item area; false means there is nowhere to drop.
    TOutBase* hit = ObjectAt(point);
    index = -1;
    if (auto* item = qobject_cast<TOutItem*>(hit)) {
        page = item->Page();
        index = item->Index();
        return true;
    }
    if (auto* header = qobject_cast<TOutPage*>(hit)) {
        page = header;
        return true;
    }
    page = activePage_;
    return page && itemArea_.contains(point);
}

void TCustomOutBar::dropEvent(QDropEvent* event)
{
    pendingPage_ = nullptr;
    scrollSequence_ = 0;
    if (!AcceptsDrag(event)) {
        event->ignore();
        return;
    }
    const QPoint point = event->position().toPoint();
    // An item from an out bar, this one included, is moved through DropItem.
    if (auto* source = qobject_cast<TCustomOutBar*>(event->source())) {
        if (!DropItem(source->DraggedItem(), point)) {
            event->ignore();
            return;
        }
        event->setDropAction(Qt::MoveAction);
        event->accept();
        return;
    }
    LayoutBar();
    TOutPage* page = nullptr;
    int index = -1;
    if (!DropTarget(point, page, index)) {
        event->ignore();
        return;
    }
    // Each local file becomes a new item. index moves on after each insert, so several files keep
    // their order in front of the target item.
    for (const QUrl& url : event->mimeData()->urls()) {
        if (!url.isLocalFile())
            continue;
        const QFileInfo file(url.toLocalFile());
        TOutItem* item = page->InsertItem(index);
        if (index >= 0)
            ++index;
        item->FileName = file.filePath();
        item->ItemType = file.isDir() ? TOutItemType::itscFolder : TOutItemType::itscFile;
        item->SetImageIndex(imgShellFile);
        // A path without a file name part, such as a root directory, shows the whole path as its
        // caption.
        item->SetCaption(file.fileName().isEmpty() ? file.filePath() : file.fileName());
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    update();
}

bool TCustomOutBar::DropItem(TOutItem* item, const QPoint& point)
{
    // Moves the item before the target item, or to the end of the target page. The move may come
    // from another bar, and Place clears the old bar's references to the item.
    LayoutBar();
    TOutPage* page = nullptr;
    int index = -1;
    if (!item || !DropTarget(point, page, index))
        return false;
    page->MoveItem(item, index);
    update();
    return true;
}
