// Builders for skeleton tests: bones in code, and skeleton chunks byte by byte.
#pragma once

#include "ge_skeleton.h"

#include <cstring>
#include <initializer_list>
#include <vector>

namespace GeTest
{
	using namespace Flarewisp;

	// A copyable description of a bone (bones themselves are move-only).
	struct SBoneDesc
	{
		// Only the pointer is held, so the text must live until the description is converted to a
		// bone.
		const char			*m_Name;
		u32					m_Parent;
		std::vector<u32>	m_Children;
		CFloat3				m_Translation;
		CQuaternion			m_Rotation;
		CFloat3				m_Scale;
		u8					m_Skinning;

		// Builds a fresh bone on each conversion, so one description can serve many times and sit
		// in an initializer list, whose elements can only be copied.
		operator CSkeleton::SBone() const
		{
			CSkeleton::SBone	b;
			b.m_Name = CString(m_Name);
			b.m_ParentIndex = m_Parent;
			for (u32 c : m_Children)
				b.m_Children.PushBack(c);
			b.m_Translation = m_Translation;
			b.m_Rotation = m_Rotation;
			b.m_Scale = m_Scale;
			b.m_IsSkinningBone = m_Skinning;
			return b;
		}
	};

	inline SBoneDesc	MakeBone(const char *name, u32 parent, std::initializer_list<u32> children,
								 const CFloat3 &translation = CFloat3(), const CQuaternion &rotation = CQuaternion(),
								 const CFloat3 &scale = CFloat3(1.0f), u8 skinning = 0)
	{
		return SBoneDesc{ name, parent, std::vector<u32>(children), translation, rotation, scale, skinning };
	}

	inline PSkeleton	MakeSkeleton(const std::vector<SBoneDesc> &descs, ECoordinateFrame frame = Right_Handed_Y_Up)
	{
		// The bones live only until this function returns; Create is handed a view of them.
		std::vector<CSkeleton::SBone>	bones;
		for (const SBoneDesc &d : descs)
			bones.push_back(CSkeleton::SBone(d));
		return CSkeleton::Create(TMemoryView<const CSkeleton::SBone>(bones.data(), u32(bones.size())), frame);
	}

	// A chunk written field by field.
	struct SChunk
	{
		std::vector<u8>	m_Bytes;

		void	U8(u8 v) { m_Bytes.push_back(v); }
		// Low byte first: 0x010203 is written as 03 02 01.
		void	U24(u32 v) { U8(u8(v)); U8(u8(v >> 8)); U8(u8(v >> 16)); }
		void	U32(u32 v) { u8 b[4]; memcpy(b, &v, 4); m_Bytes.insert(m_Bytes.end(), b, b + 4); }
		void	F32(float v) { u32 u; memcpy(&u, &v, 4); U32(u); }

		// Returns the chunk so that calls can be chained. Header comes first, then one Bone for
		// each bone counted.
		SChunk	&Header(u32 boneCount, u8 version = 1) { U8(version); U24(boneCount); return *this; }
		SChunk	&Bone(u32 name, u32 parent, std::initializer_list<u32> children, u8 flags = 0)
		{
			U8(flags);
			U24(name);
			U32(parent);
			// The child count stands before the ten floats, the child indices after them.
			U32(u32(children.size()));
			// Three zeros, three ones, then 0, 0, 0, 1: no translation, unit scale and the
			// identity rotation.
			for (float f : { 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f })
				F32(f);
			for (u32 c : children)
				U32(c);
			return *this;
		}
	};
}
