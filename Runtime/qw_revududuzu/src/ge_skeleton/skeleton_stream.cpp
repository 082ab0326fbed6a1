// The skeleton chunk of baked meshes: reader, writer and name gathering.
//
// The reader treats the chunk as hostile: sizes are checked against the bytes
// left before anything is allocated, and the child lists must describe one
// tree below bone 0 before any walk follows them.
#include "ge_skeleton.h"

#include <string.h>

#include "kr_assert.h"

namespace Flarewisp
{
	namespace
	{
		QW_FORCEINLINE u32	ReadU24(const u8 *p) { return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16); }
		QW_FORCEINLINE u32	ReadU32(const u8 *p) { u32 v; memcpy(&v, p, 4); return v; }
		QW_FORCEINLINE float	ReadF32(const u8 *p) { float v; memcpy(&v, p, 4); return v; }
		QW_FORCEINLINE void	WriteU32(u8 *p, u32 v) { memcpy(p, &v, 4); }
		QW_FORCEINLINE void	WriteF32(u8 *p, float v) { memcpy(p, &v, 4); }

		bool	ReadExactly(CStreamReadOnly &stream, void *dst, u64 size)
		{
			return stream.Read(dst, size) == size;
		}

		u32		FindName(TMemoryView<const CString> table, const CString &name)
		{
			for (u32 i = 0; i < table.Count(); ++i)
			{
				if (table[i] == name)
					return i;
			}
			return kInvalidIndex;
		}
	}

	//----------------------------------------------------------------------------

	TRefPtr<CSkeleton>	CSkeleton::ReadFromStream(CStreamReadOnly &stream, TMemoryView<const CString> stringTable, ECoordinateFrame fileFrame, ECoordinateFrame targetFrame)
	{
		return _Read(stream, stringTable, CCoordinateFrame::AxisSystemOf(fileFrame), targetFrame);
	}

	TRefPtr<CSkeleton>	CSkeleton::ReadFromStream(CStreamReadOnly &stream, TMemoryView<const CString> stringTable, const SAxisSystem &fileAxes, ECoordinateFrame targetFrame)
	{
		return _Read(stream, stringTable, fileAxes, targetFrame);
	}

	TRefPtr<CSkeleton>	CSkeleton::_Read(CStreamReadOnly &stream, TMemoryView<const CString> stringTable, const SAxisSystem &fileAxes, ECoordinateFrame targetFrame)
	{
		if (!fileAxes.Valid())
			return nullptr;
		TRefPtr<CSkeleton>	skeleton = Mem::New<CSkeleton>();
		if (skeleton == nullptr || !skeleton->m_Listening)
			return nullptr;

		u8	header[4];
		if (!ReadExactly(stream, header, 4))
			return nullptr;
		const u32	boneCount = header[0] == kVersion ? ReadU24(header + 1) : 0;	// other versions: no bones

		if (boneCount != 0)
		{
			// Every bone needs its record: refuse a count the chunk cannot hold
			// before the bones are allocated.
			if (u64(boneCount) * kBoneRecordSize > stream.RemainingBytes())
				return nullptr;
			if (!skeleton->m_Bones.Resize(boneCount))
				return nullptr;

			for (u32 b = 0; b < boneCount; ++b)
			{
				u8	record[kBoneRecordSize];
				if (!ReadExactly(stream, record, kBoneRecordSize))
					return nullptr;
				const u32	nameIndex = ReadU24(record + 1);
				const u32	parent = ReadU32(record + 4);
				const u32	childCount = ReadU32(record + 8);
				if (nameIndex >= stringTable.Count())
					return nullptr;
				if (parent != kInvalidIndex && parent >= boneCount)
					return nullptr;
				if (childCount > boneCount || u64(childCount) * 4 > stream.RemainingBytes())
					return nullptr;

				SBone	&bone = skeleton->m_Bones[b];
				bone.m_IsSkinningBone = record[0] & 1;
				bone.m_Name = stringTable[nameIndex];
				bone.m_ParentIndex = parent;
				bone.m_Translation = CFloat3(ReadF32(record + 12), ReadF32(record + 16), ReadF32(record + 20));
				bone.m_Scale = CFloat3(ReadF32(record + 24), ReadF32(record + 28), ReadF32(record + 32));
				bone.m_Rotation = CQuaternion(ReadF32(record + 36), ReadF32(record + 40), ReadF32(record + 44), ReadF32(record + 48));
				if (childCount != 0)
				{
					if (!bone.m_Children.Resize(childCount))
						return nullptr;
					if (!ReadExactly(stream, bone.m_Children.Data(), u64(childCount) * 4))
						return nullptr;
				}
			}

			// One tree below bone 0: every child is a bone, the root is nobody's
			// child, and no bone is listed as a child twice (a repeat of the entry
			// just before it in the same list does not count).
			TArray<u8>	listed;
			if (!listed.Resize(boneCount))
				return nullptr;
			for (const SBone &bone : skeleton->m_Bones)
			{
				for (u32 c = 0; c < bone.m_Children.Count(); ++c)
				{
					const u32	child = bone.m_Children[c];
					if (c > 0 && child == bone.m_Children[c - 1])
						continue;
					if (child >= boneCount || child == 0 || listed[child] != 0)
						return nullptr;
					listed[child] = 1;
				}
			}
		}

		if (!skeleton->_BuildWalk())
			return nullptr;
		const SAxisSystem	targetAxes = CCoordinateFrame::AxisSystemOf(targetFrame);
		if (!(fileAxes == targetAxes))
			skeleton->_TransposeFrame(fileAxes, targetAxes);
		// Converted or not, the bones are now expressed in the target frame.
		skeleton->m_Frame = targetFrame;
		if (!skeleton->RebuildBindMatrices() || !skeleton->RebuildInverseBindMatrices())
			return nullptr;
		return skeleton;
	}

	//----------------------------------------------------------------------------

	bool	CSkeleton::WriteToStream(CStream &stream, TMemoryView<const CString> stringTable) const
	{
		const u32	boneCount = m_Bones.Count();
		// The 24-bit fields cannot hold these: fail before a truncated value is written.
		if (boneCount >= kMax24)
		{
			QW_RELEASE_ASSERT(boneCount < 0xFFFFFF);
			return false;
		}
		for (const SBone &bone : m_Bones)
		{
			const u32	nameStringIndex = FindName(stringTable, bone.m_Name);
			if (nameStringIndex >= kMax24)
			{
				QW_RELEASE_ASSERT(nameStringIndex < 0xFFFFFF);
				return false;
			}
		}

		const u8	header[4] = { u8(kVersion), u8(boneCount), u8(boneCount >> 8), u8(boneCount >> 16) };
		if (stream.Write(header, 4) != 4)
			return false;
		for (const SBone &bone : m_Bones)
		{
			const u32	nameIndex = FindName(stringTable, bone.m_Name);
			u8			record[kBoneRecordSize];
			record[0] = bone.m_IsSkinningBone != 0 ? 1 : 0;
			record[1] = u8(nameIndex);
			record[2] = u8(nameIndex >> 8);
			record[3] = u8(nameIndex >> 16);
			WriteU32(record + 4, bone.m_ParentIndex);
			WriteU32(record + 8, bone.m_Children.Count());
			for (u32 k = 0; k < 3; ++k)
			{
				WriteF32(record + 12 + 4 * k, bone.m_Translation[k]);
				WriteF32(record + 24 + 4 * k, bone.m_Scale[k]);
			}
			for (u32 k = 0; k < 4; ++k)
				WriteF32(record + 36 + 4 * k, bone.m_Rotation[k]);
			if (stream.Write(record, kBoneRecordSize) != kBoneRecordSize)
				return false;
			const u64	childBytes = u64(bone.m_Children.Count()) * 4;
			if (childBytes != 0 && stream.Write(bone.m_Children.Data(), childBytes) != childBytes)
				return false;
		}
		return true;
	}

	bool	CSkeleton::GatherBoneNames(TArray<CString> &stringTable) const
	{
		for (const SBone &bone : m_Bones)
		{
			if (FindName(stringTable.View(), bone.m_Name) != kInvalidIndex)
				continue;
			if (stringTable.PushBack(bone.m_Name) == kInvalidIndex)
				return false;
		}
		return true;
	}
}
