// Binary encoding: one object record, its field list and the field values.
#include "hbo_serializer_binary.h"
#include "hbo_statistics.h"
#include "kr_message_stream.h"

#include <cstring>

namespace Flarewisp
{
	namespace HBO
	{
		namespace
		{
			// The fewest bytes one encoded element of a type takes.
			template<typename T>
			constexpr u32	_MinEncodedSize()
			{
				// Must match what _ReadValue consumes: a CFloat3 takes 12 bytes, while a localized
				// string takes at least its four-byte entry count.
				if constexpr (kIsPlainValue<T>)
					return sizeof(T);
				else
					return 4;		// string index, entry count or link position
			}

			// Overwrites the slot's bytes without touching any reference count, so the slot must
			// be null beforehand or its reference is lost. It writes eight bytes and therefore
			// relies on an eight-byte pointer.
			void	_StoreLinkID(PLinkValue &slot, u32 id)
			{
				const u64	raw = id;
				memcpy(static_cast<void*>(&slot), &raw, sizeof(raw));
			}
		}

		// Gives the characters without building a CString or filling the cache. Unlike _ReadString
		// it treats the null index as a failure, which suits class names, where a name is
		// required.
		bool	CSerializerBinary::StringViewAt(u32 index, CStringView &out) const
		{
			if (index == kNullString || index >= m_Strings.Count())
				return false;
			out = CStringView(m_Strings[index].m_Data, m_Strings[index].m_Length);
			return true;
		}

		// Builds a table string on first use and answers later requests from the cache, so a
		// string named by 500 fields is converted once.
		bool	CSerializerBinary::StringAt(u32 index, CString &out)
		{
			if (index == kNullString || index >= m_Strings.Count())
				return false;
			SStringEntry	&e = m_Strings[index];
			// An empty cache means either not built yet or a string of length zero; the length
			// test below tells the two apart.
			if (!e.m_Cache.Empty())
			{
				out = e.m_Cache;
				return true;
			}
			if (e.m_Length == 0)
			{
				e.m_Cache = CString();
				out = CString();
				return true;
			}
			CString	s = CString::FromBuffer(e.m_Data, e.m_Length);
			// The length is not zero here, so a null buffer can only mean that the string was not
			// built.
			if (s.Data() == nullptr)
				return false;
			e.m_Cache = s;
			out = s;
			return true;
		}

		// The null index is a valid value and reads as an empty string; an index past the table is
		// an error. The output is cleared first, so a failed read does not leave the old text
		// behind.
		bool	CSerializerBinary::_ReadString(CConstMemoryStream &stream, CString &out)
		{
			out = CString();
			u32	index;
			if (stream.Read(&index, 4) != 4)
				return false;
			if (index == kNullString)
				return true;
			if (!StringAt(index, out))
			{
				m_Messages->Error("Binary loader: corrupt file: string index %u outside the string table (%u entries)", index, m_Strings.Count());
				return false;
			}
			return true;
		}

		// The branch is picked at compile time from the member type. On failure the value may be
		// partly written, and the caller drops the whole object.
		template<typename T>
		bool	CSerializerBinary::_ReadValue(T &value, CConstMemoryStream &stream)
		{
			if constexpr (std::is_same_v<T, CString>)
				return _ReadString(stream, value);
			else if constexpr (std::is_same_v<T, CStringUnicode>)
			{
				// Unicode text shares the UTF-8 string table. An empty CString may have null data,
				// hence the "" passed in its place.
				CString	utf8;
				if (!_ReadString(stream, utf8))
					return false;
				value = CStringUnicode::FromUTF8(utf8.Data() != nullptr ? utf8.Data() : "", utf8.Length());
				return true;
			}
			else if constexpr (std::is_same_v<T, CStringLocalized>)
			{
				// Removes entries the object's constructor may have set, so that only the
				// languages in the file remain.
				value.Clear();
				u32	count;
				if (stream.Read(&count, 4) != 4)
					return false;
				if (count > kMaxLanguageEntries)
				{
					m_Messages->Error("Binary loader: Corrupted binary file: locCount < kMaxLanguageEntries (%u entries)", count);
					return false;
				}
				// Each entry is a four-byte tag and a four-byte string index: 100 entries need 800
				// bytes. Testing this first avoids starting a loop that cannot finish.
				if (u64(count) * 8u > stream.RemainingBytes())
				{
					m_Messages->Error("Binary loader: corrupt file: %u localized entries in %llu bytes", count, (unsigned long long)stream.RemainingBytes());
					return false;
				}
				for (u32 i = 0; i < count; ++i)
				{
					u32		tag;
					CString	utf8;
					if (stream.Read(&tag, 4) != 4 || !_ReadString(stream, utf8))
						return false;
					if (!value.Set(tag, CStringUnicode::FromUTF8(utf8.Data() != nullptr ? utf8.Data() : "", utf8.Length())))
						return false;
				}
				return true;
			}
			else if constexpr (std::is_same_v<T, PLinkValue>)
			{
				// Releases a reference the constructor may have left; the raw store below would
				// otherwise overwrite it without lowering its count.
				value = nullptr;
				u32	position;
				if (stream.Read(&position, 4) != 4)
					return false;
				// Positions count from one, as the UIDs set in ReadObject do. In a file of 5
				// objects 0 to 5 pass and 6 is refused; 0 leaves the slot null.
				if (position > m_ObjectCount)
				{
					m_Messages->Error("Binary loader: corrupt file: link to object DID=%08X of a file of %u objects", position, m_ObjectCount);
					return false;
				}
				_StoreLinkID(value, position);		// a pending position until the file's links resolve
				return true;
			}
			else
			{
				// Plain values are stored as their memory image, so changing the layout of T
				// changes the file format.
				if (stream.Read(&value, sizeof(T)) != sizeof(T))
					return false;
				if constexpr (std::is_same_v<typename TComponents<T>::Scalar, bool>)
				{
					// Turns a stored byte such as 7 into 1, because a bool holding anything but 0
					// or 1 has undefined behaviour in C++.
					u8	*bytes = reinterpret_cast<u8*>(&value);
					for (u32 i = 0; i < sizeof(T); ++i)
						bytes[i] = bytes[i] != 0 ? 1 : 0;
				}
				return true;
			}
		}

		template<typename T>
		bool	CSerializerBinary::_ReadArray(TFieldArray<T> &array, CConstMemoryStream &stream)
		{
			u32	count;
			if (stream.Read(&count, 4) != 4)
				return false;
			if (count > kMaxArrayCount)
			{
				m_Messages->Error("Binary loader: Corrupted binary file: arraySize < 0xFFFFFF (count %u)", count);
				return false;
			}
			// Done in 64 bits and before the resize, so a corrupt count is caught before memory is
			// taken: 1000 CFloat3 need 12000 bytes in the stream.
			if (u64(count) * _MinEncodedSize<T>() > stream.RemainingBytes())
			{
				m_Messages->Error("Binary loader: corrupt file: array of %u elements in %llu bytes", count, (unsigned long long)stream.RemainingBytes());
				return false;
			}
			if constexpr (std::is_same_v<T, PLinkValue>)
			{
				// Fresh objects: any element already there is a real reference.
				array.Clear();
			}
			if (!array.Resize(count))
				return false;
			// Stops at the first bad element, leaving the array at its full count with the rest
			// unread.
			for (u32 i = 0; i < count; ++i)
				if (!_ReadValue(array[i], stream))
					return false;
			return true;
		}

		bool	CSerializerBinary::_ReadField(CBaseObject *object, u32 index, CConstMemoryStream &stream)
		{
			if (index >= object->FieldCount())
			{
				m_Messages->Error("Binary loader: corrupt file: field index %u beyond the class's %u fields", index, object->FieldCount());
				return false;
			}
			const CFieldDefinition	*field = object->GetFieldDefinition(index);
			const CFieldType		type = field->Type();
			void					*address = field->ValueAddress(object);
			// The tag is a null pointer that carries only the type and must not be dereferenced.
			// The fallback of false makes a field of code 20 fail the read, since its size in the
			// file is unknown.
			return VisitGenericType(type.SubType(), false, [&](auto *tag) -> bool
			{
				typedef std::remove_pointer_t<decltype(tag)>	T;
				if (type.IsArray())
					return _ReadArray(*static_cast<TFieldArray<T>*>(address), stream);
				return _ReadValue(*static_cast<T*>(address), stream);
			});
		}

		bool	CSerializerBinary::_ReadFields(CBaseObject *object, CConstMemoryStream &stream, u32 recordVersion, u64 blockEnd)
		{
			CStatisticsTimer	timer(SFileStatistics::Time_FieldReadBinary);
			u16	count;
			if (stream.Read(&count, 2) != 2)
				return false;
			// A record without fields is accepted whatever its version, as the version check comes
			// after this.
			if (count == 0)
				return true;
			if (recordVersion == 0)
			{
				m_Messages->Error("Binary loader: Old binary format is not supported anymore, cannot continue block read, aborting");
				return false;
			}
			// Starts below zero so that field 0 passes the order test.
			s32	previous = -1;
			for (u32 i = 0; i < count; ++i)
			{
				u16	index;
				if (stream.Read(&index, 2) != 2)
				{
					m_Messages->Error("Binary loader: corrupt file: record ends inside its field list");
					return false;
				}
				// Increasing indices: every field is read once, so no pending
				// link position is ever taken for a reference.
				if (s32(index) <= previous)
				{
					m_Messages->Error("Binary loader: corrupt file: field %d follows field %d", s32(index), previous);
					m_Messages->Error("Binary loader: Failed reading field %d, aborting", s32(index));
					return false;
				}
				previous = index;
				// Reads are limited by the stream and not by the block, so a field can run into
				// the next record; comparing with blockEnd after each field catches that.
				if (!_ReadField(object, index, stream) || stream.Tell() > blockEnd)
				{
					m_Messages->Error("Binary loader: Failed reading field %d, aborting", s32(index));
					return false;
				}
			}
			return true;
		}

		// The block size does not count its own four bytes: a record at 100 with size 20 ends at
		// 124. A target past the end parks the stream at the end and fails.
		bool	CSerializerBinary::_SkipRecord(CConstMemoryStream &stream, u64 start, u32 blockSize)
		{
			const u64	target = start + 4 + u64(blockSize);
			if (target > stream.SizeInBytes())
			{
				stream.Seek(s64(stream.SizeInBytes()), SeekSet);
				m_Messages->Error("Binary loader: Failed seeking @ offset %llu (skipped block size = %d)", (unsigned long long)target, s32(blockSize));
				return false;
			}
			return stream.Seek(s64(target), SeekSet);
		}

		// Reads one record into the next place of the pool and appends the object to out. Once the
		// head is read, failures try to move the stream to the record's end, and the object is
		// appended only after its fields have filled the block exactly.
		bool	CSerializerBinary::ReadObject(SReadRawFile &out, const ISerializer::SReadLocalContext &, CConstMemoryStream &stream, CMessageStream &messages)
		{
			m_Messages = &messages;
			const u64	start = stream.Tell();
			u8			head[9];
			u32			blockSize = 0;
			u32			classIndex = 0;
			const bool	complete = stream.Read(head, 9) == 9;
			if (complete)
			{
				memcpy(&blockSize, head, 4);
				memcpy(&classIndex, head + 5, 4);
			}
			// The class index is checked before it is used on m_Classes, and a size of zero could
			// not cover the rest of the head.
			if (!complete || blockSize == 0 || classIndex >= m_Classes.Count())
			{
				messages.Error("Binary loader: Fatal error reading node: file is probably corrupt");
				if (complete)
					_SkipRecord(stream, start, blockSize);
				return false;
			}
			const u64	blockEnd = start + 4 + u64(blockSize);
			if (blockEnd > stream.SizeInBytes())
			{
				messages.Error("Binary loader: Fatal error reading node: file is probably corrupt");
				_SkipRecord(stream, start, blockSize);
				return false;
			}
			SClassEntry	&entry = m_Classes[classIndex];
			const u32	objectSize = (entry.m_Handler->ObjectSize() + 15u) & ~15u;
			// Rounds the cursor up to 16, so 0x1008 becomes 0x1010. It stays null when no pool was
			// set up, and the test below then refuses the record.
			u8			*place = out.m_PoolCursor != nullptr ? reinterpret_cast<u8*>((reinterpret_cast<ureg>(out.m_PoolCursor) + 15u) & ~ureg(15)) : nullptr;
			// The pool holds exactly the objects the class table announces.
			if (entry.m_Read >= entry.m_Count || place == nullptr || u64(out.m_PoolEnd - place) < objectSize)
			{
				messages.Error("Binary loader: corrupt file: more objects of class \"%s\" than the object type table's %u", entry.m_Handler->Name().Str(), entry.m_Count);
				_SkipRecord(stream, start, blockSize);
				return false;
			}
			PBaseObject	object = entry.m_Handler->ConstructObjectAt(place);
			if (object == nullptr)
			{
				messages.Error("Binary loader: Failed creating new base object. handler=\"%s\"", entry.m_Handler->Name().Str());
				_SkipRecord(stream, start, blockSize);
				return false;
			}
			// Counted once the object exists, so an object whose fields fail has still used up its
			// place.
			++entry.m_Read;
			out.m_PoolCursor = place + objectSize;
			// Matches the object's place in m_Objects counted from one, as it is appended below.
			object->_SetUID(out.m_Objects.Count() + 1);

			const PBaseObject	*self = &object;
			// The top three bits of the flags byte are the record version: 0x20 gives 1. The lower
			// five are not looked at here.
			bool	ok = _ReadFields(object.Get(), stream, head[4] >> 5, blockEnd);
			if (!ok)
				messages.Error("Binary loader: ReadFields failed on node %08X", object->UID());
			else if (stream.Tell() != blockEnd)
			{
				messages.Error("Binary loader: corrupt file: node %08X ends %lld bytes from its block end", object->UID(), (long long)(s64(stream.Tell()) - s64(blockEnd)));
				ok = false;
			}
			if (ok && out.m_Objects.PushBack(object) == kInvalidIndex)
				ok = false;
			if (!ok)
			{
				// Must come before the release below: destroying the object would treat positions
				// still in its link slots as references.
				CInternals::ClearLinkIDs(TMemoryView<const PBaseObject>(self, 1));
				object = nullptr;
				// Its result is ignored because the record has already failed; it only positions
				// the stream.
				_SkipRecord(stream, start, blockSize);
				return false;
			}
			return true;
		}
	}
}
