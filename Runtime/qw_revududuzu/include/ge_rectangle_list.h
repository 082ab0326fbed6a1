// Rectangle lists: the sub-rectangles of a texture atlas, from an atlas file
// (".qwat") or a regular grid, with optional trimming outlines, and the
// cached resource handler of atlas files.
//
// Each rectangle is kept in three ready-made forms: its four corners
// ((min x, max y), (max x, max y), (max x, min y), (min x, min y)), its
// scale-and-offset record (width, height, min x, min y) that maps the unit
// square onto it, and that record inside one 16-byte aligned block of raw
// words: a 4-word header (rectangle count, k when first outlines exist, k when
// second outlines exist, 0), the records, the first outlines, the second
// outlines (2 floats per vertex). k is the vertex count of every outline.
//
// Atlas text: lines cut at '\n' and '\r' (blank lines and both conventions
// need no care); a line holding only blanks, or blanks and a '#' comment, is
// ignored; a rectangle line is "x0, y0, x1, y1", then optionally "| x,y, x,y,
// ..." (the first outline), then optionally another "| ..." (the second, for
// frame blending); text after that is ignored. The corners may come in any
// order. k is the vertex count of the first outline set of the file, and every
// rectangle then has exactly k vertices in each outline kind it has;
// anything else fails the whole file ("corrupt file", list empty).
//
// Lists are reference counted. The handler may exchange a cached list's
// contents in place when its file changes: holders that keep pointers into
// the arrays listen to m_OnReloading (before) and m_OnReloaded (after). The
// arrays are read without a lock; an exchange is a few pointer swaps under
// the list's own lock.
#pragma once

#include "kr_cached_resource_handler.h"

#include "kr_types.h"
#include "kr_refcounter.h"
#include "kr_string.h"
#include "kr_memoryviews.h"
#include "kr_containers_array.h"
#include "kr_containers_hash.h"
#include "kr_callback_chain.h"
#include "kr_locks.h"
#include "kr_message_stream.h"
#include "kr_resources.h"
#include "kr_file.h"
#include "mt_vector.h"

namespace Flarewisp
{
	class CRectangleList : public CRefCountedObject
	{
	public:
		struct SCorners
		{
			CFloat2	m_Corners[4];
		};
		// One 16-byte aligned block of four raw words.
		struct alignas(16) SRawBlock
		{
			u32		m_Words[4];
		};

		typedef TCallbackChain<CRectangleList*>	CListenerChain;

		CRectangleList() = default;
		~CRectangleList() override = default;

		// columns x rows rectangles over the unit square, row by row; null for a
		// zero count, a count beyond 32 bits, or no memory.
		static TRefPtr<CRectangleList>	CreateFromSubdivisions(const CUint2 &subdivisions);

		// Empties the list, then reads and parses the file. False, with "failed
		// loading file" in the messages, when it cannot be read.
		static bool	LoadFromFile(IFileSystem *fileSystem, const SFilePackPath &path, CRectangleList &list, CMessageStream &messages);
		// Parses atlas text into the (empty) list; false with "corrupt file" (or
		// "out of memory") in the messages and the list empty on failure. Text
		// with no rectangle line gives an empty list and true.
		static bool	_ParseAtlasText(CStringView text, CRectangleList &list, CMessageStream &messages);

		u32		RectangleCount() const { return m_Rects.Count(); }
		bool	Empty() const { return m_Rects.Empty(); }
		// The raw block as words (header, records, outlines).
		TMemoryView<const u32>	RawData() const { return TMemoryView<const u32>(m_RawData.Empty() ? nullptr : m_RawData[0].m_Words, m_RawWordCount); }

		// Back to no rectangles and no outlines (listeners stay).
		void	Clear();
		// Exchanges the contents (arrays, k, views) with another list, under
		// this list's lock; listeners stay where they are.
		void	SwapContents(CRectangleList &other);

		TArray<SCorners>		m_Corners;
		TArray<CFloat4>			m_Rects;
		u32						m_TrimmedVertexCount = 0;
		TMemoryView<const CFloat2>	m_TrimmedVertices;
		TMemoryView<const CFloat2>	m_TrimmedVerticesBlended;
		TArray<SRawBlock>		m_RawData;
		u32						m_RawWordCount = 0;

		CListenerChain			m_OnReloading;
		CListenerChain			m_OnReloaded;

	private:
		CMWMRSpinLock			m_ContentLock;
	};
	typedef TRefPtr<CRectangleList>	PRectangleList;

	//----------------------------------------------------------------------------
	// An atlas as the vertex fills read it: a table of four corner texture
	// coordinates per rectangle, in quad vertex order (V0 = (x0, y1), V1 = (x1,
	// y1), V2 = (x1, y0), V3 = (x0, y0)), and the number of rectangles. The
	// table is not owned.
	//
	// T is the type of one coordinate:
	//   - float: four CFloat2 per rectangle (32 bytes), the layout of
	//     CRectangleList::SCorners, so a list's corner array is used in place;
	//   - u16: the packed table, four u32 per rectangle (16 bytes), each a
	//     (u, v) pair of 16-bit values with u in the low half.

	template<typename T>
	struct TRectangleCorners;

	template<>
	struct TRectangleCorners<float>
	{
		typedef CRectangleList::SCorners	Type;
	};

	template<>
	struct TRectangleCorners<u16>
	{
		struct Type
		{
			u32		m_Corners[4];
		};
	};

	template<typename T>
	struct TRectangleMapper
	{
		typedef typename TRectangleCorners<T>::Type	SCorners;

		const SCorners	*m_Corners = nullptr;
		u32				m_Count = 0;

		TRectangleMapper() = default;
		TRectangleMapper(const SCorners *corners, u32 count) : m_Corners(count != 0 ? corners : nullptr), m_Count(corners != nullptr ? count : 0) {}
		// The corner table of a list, valid while the list keeps its contents.
		explicit TRectangleMapper(const CRectangleList &list) requires (std::is_same_v<T, float>)
		:	TRectangleMapper(list.m_Corners.Data(), list.m_Corners.Count()) {}

		bool	Empty() const { return m_Count == 0; }
	};
	static_assert(sizeof(TRectangleMapper<float>::SCorners) == 32);
	static_assert(sizeof(TRectangleMapper<u16>::SCorners) == 16);

	//----------------------------------------------------------------------------
	// The handler of atlas files: one list per full path with a count of loads
	// not yet matched by an unload. A reload (forced load, Reload, change
	// broadcast) puts the new contents into the cached list itself, so every
	// holder keeps its pointer. Files are read and parsed outside the handler's
	// lock; the reload listeners are called with no handler lock held, so they
	// may load, unload or take their own locks.

	struct SRectangleListResourceTraits
	{
		// The list of a readable file (possibly without rectangles); null when it cannot be read.
		static TRefPtr<CRectangleList>	LoadFile(IFileSystem *fileSystem, const SFilePackPath &path, CMessageStream &messages);
		static TRefPtr<CRectangleList>	CreateEmpty() { return Mem::New<CRectangleList>(); }
		static bool		Empty(const CRectangleList &list) { return list.Empty(); }
		static void		SwapContents(CRectangleList &cached, CRectangleList &fresh) { cached.SwapContents(fresh); }
		static void		Clear(CRectangleList &list) { list.Clear(); }
		static void		OnReloading(CRectangleList &list) { list.m_OnReloading.Broadcast(&list); }
		static void		OnReloaded(CRectangleList &list) { list.m_OnReloaded.Broadcast(&list); }
		static u32		LogClass();
		static const char	*TypeName() { return "rectangle-list"; }
		static constexpr bool	kEmptyIsFailure = true;		// an atlas without rectangles is no atlas
	};

	class CResourceHandlerRectangleList : public TCachedResourceHandler<CRectangleList, SRectangleListResourceTraits>
	{
	public:
		// fileSystem: the one to read with; null takes the resource manager's.
		explicit CResourceHandlerRectangleList(IFileSystem *fileSystem = nullptr)
		:	TCachedResourceHandler<CRectangleList, SRectangleListResourceTraits>(fileSystem) {}

		u32		UseCount(const CString &fullPath) const { return LoadCount(fullPath); }	// 0 when not cached
	};

	namespace Revududuzu
	{
		// The rectangle-list module (ge_revududuzu.h) owns both while started.
		u32								RectangleListLogClass();	// invalid while stopped
		CResourceHandlerRectangleList	*RectangleListHandler();	// null while stopped
	}
}
