// The skeleton: bones, bind matrices, frame conversion and the global-frame
// listener. The chunk reader and writer are in skeleton_stream.cpp.
#include "ge_skeleton.h"

#include <math.h>
#include <string.h>

namespace Flarewisp
{
	namespace
	{
		CFloat4x4	Multiply(const CFloat4x4 &l, const CFloat4x4 &p) { return CSkeleton::MultiplyMatrices(l, p); }
		CFloat4x4	BoneLocalMatrix(const CSkeleton::SBone &bone) { return CSkeleton::LocalMatrix(bone.m_Rotation, bone.m_Translation, bone.m_Scale); }

		bool	IsFinite(const CFloat4x4 &m)
		{
			return m[0].AllFinite() && m[1].AllFinite() && m[2].AllFinite() && m[3].AllFinite();
		}
	}

	//----------------------------------------------------------------------------

	// (L x P) row by row: L[i][0] P0 + L[i][1] P1 + L[i][2] P2 + L[i][3] P3.
	CFloat4x4	CSkeleton::MultiplyMatrices(const CFloat4x4 &l, const CFloat4x4 &p)
	{
		CFloat4x4	out;
		for (u32 i = 0; i < 4; ++i)
			out[i] = ((p[0] * l[i][0] + p[1] * l[i][1]) + p[2] * l[i][2]) + p[3] * l[i][3];
		return out;
	}

	CFloat4x4	CSkeleton::LocalMatrix(const CQuaternion &rotation, const CFloat3 &translation, const CFloat3 &scale)
	{
		const float	x = rotation.x(), y = rotation.y(), z = rotation.z(), w = rotation.w();
		// Components this small count as zero in the squares only.
		const float	sx = fabsf(x) < 1e-8f ? 0.0f : x;
		const float	sy = fabsf(y) < 1e-8f ? 0.0f : y;
		const float	sz = fabsf(z) < 1e-8f ? 0.0f : z;
		const float	xx = sx * sx, yy = sy * sy, zz = sz * sz;
		CFloat4x4	m;
		m[0] = CFloat4(1.0f - 2.0f * (yy + zz), 2.0f * (x * y + z * w), 2.0f * (x * z - y * w), 0.0f);
		m[1] = CFloat4(2.0f * (x * y - z * w), 1.0f - 2.0f * (xx + zz), 2.0f * (y * z + x * w), 0.0f);
		m[2] = CFloat4(2.0f * (x * z + y * w), 2.0f * (y * z - x * w), 1.0f - 2.0f * (xx + yy), 0.0f);
		// The scale multiplies columns: it applies along the parent's axes.
		const CFloat4	s(scale[0], scale[1], scale[2], 1.0f);
		for (u32 r = 0; r < 3; ++r)
			m[r] = m[r] * s;
		m[3] = CFloat4(translation, 1.0f);
		return m;
	}

	//----------------------------------------------------------------------------

	bool	CSkeleton::SBone::CopyFrom(const SBone &other)
	{
		if (!m_Children.CopyFrom(other.m_Children))
			return false;
		m_Rotation = other.m_Rotation;
		m_Translation = other.m_Translation;
		m_Scale = other.m_Scale;
		m_ParentIndex = other.m_ParentIndex;
		m_Name = other.m_Name;
		m_IsSkinningBone = other.m_IsSkinningBone;
		return true;
	}

	bool	CSkeleton::SBone::operator==(const SBone &other) const
	{
		if (m_ParentIndex != other.m_ParentIndex || m_Name != other.m_Name)
			return false;
		if (!m_Translation.Equals(other.m_Translation, 0.001f))
			return false;
		// Rotations read from files are not normalised: the angle test alone
		// would find a short or NaN quaternion different from itself.
		const CFloat4	a = m_Rotation.ToVector(), b = other.m_Rotation.ToVector();
		if (memcmp(&a, &b, sizeof(a)) == 0 || (a.x() == b.x() && a.y() == b.y() && a.z() == b.z() && a.w() == b.w()))
			return true;
		const float	d = Dot(a, b);
		if (fabsf(d) >= 0.99999988f)
			return true;
		return acosf(d) < 0.0031415929f;
	}

	//----------------------------------------------------------------------------

	CSkeleton::CSkeleton()
	:	m_Frame(CCoordinateFrame::GlobalFrame())
	{
		m_Listening = CCoordinateFrame::AddGlobalFrameListener(_Listener());
	}

	CSkeleton::~CSkeleton()
	{
		if (m_Listening)
			CCoordinateFrame::RemoveGlobalFrameListener(_Listener());
	}

	TRefPtr<CSkeleton>	CSkeleton::Create(TMemoryView<const SBone> bones, ECoordinateFrame frame)
	{
		TRefPtr<CSkeleton>	skeleton = Mem::New<CSkeleton>();
		if (skeleton == nullptr || !skeleton->m_Listening || !skeleton->m_Bones.Resize(bones.Count()))
			return nullptr;
		for (u32 i = 0; i < bones.Count(); ++i)
		{
			if (!skeleton->m_Bones[i].CopyFrom(bones[i]))
				return nullptr;
		}
		skeleton->m_Frame = frame;
		if (!skeleton->_Finish())
			return nullptr;
		return skeleton;
	}

	// The breadth-first order of bone 0's subtree, each bone once: a child
	// equal to the one before it in its list, a child that is not a bone and a
	// bone already reached are skipped (the reader rejects the last two).
	bool	CSkeleton::_BuildWalk()
	{
		m_Walk.Clear();
		const u32	count = m_Bones.Count();
		if (count == 0)
			return true;
		TArray<u8>	reached;
		if (!reached.Resize(count) || !m_Walk.Reserve(count))
			return false;
		m_Walk.PushBack(SWalkStep{ 0, kInvalidIndex });
		reached[0] = 1;
		for (u32 step = 0; step < m_Walk.Count(); ++step)
		{
			const u32					bone = m_Walk[step].m_Bone;
			const TSmallArray<u32, 4>	&children = m_Bones[bone].m_Children;
			for (u32 c = 0; c < children.Count(); ++c)
			{
				const u32	child = children[c];
				if ((c > 0 && child == children[c - 1]) || child >= count || reached[child] != 0)
					continue;
				reached[child] = 1;
				m_Walk.PushBack(SWalkStep{ child, bone });		// within the reserved room
			}
		}
		return true;
	}

	bool	CSkeleton::_Finish()
	{
		return _BuildWalk() && RebuildBindMatrices() && RebuildInverseBindMatrices();
	}

	bool	CSkeleton::RebuildBindMatrices()
	{
		const u32	count = m_Bones.Count();
		if (count != m_BindMatrices.Count())
		{
			if (!m_BindMatrices.Resize(count))
				return false;
		}
		for (CFloat4x4 &m : m_BindMatrices)
			m = CFloat4x4::Identity();
		for (const SWalkStep &step : m_Walk)
		{
			const CFloat4x4	local = BoneLocalMatrix(m_Bones[step.m_Bone]);
			m_BindMatrices[step.m_Bone] = step.m_Parent == kInvalidIndex ? Multiply(local, CFloat4x4::Identity()) : Multiply(local, m_BindMatrices[step.m_Parent]);
		}
		return true;
	}

	bool	CSkeleton::RebuildInverseBindMatrices()
	{
		const u32	count = m_BindMatrices.Count();
		if (count != m_InverseBindMatrices.Count())
		{
			if (!m_InverseBindMatrices.Resize(count))
				return false;
		}
		for (u32 i = 0; i < count; ++i)
		{
			CFloat4x4::Inverse(m_BindMatrices[i], m_InverseBindMatrices[i]);
			if (!IsFinite(m_InverseBindMatrices[i]))
				m_InverseBindMatrices[i] = CFloat4x4::Identity();
		}
		return true;
	}

	void	CSkeleton::_TransposeFrame(const SAxisSystem &from, const SAxisSystem &to)
	{
		for (const SWalkStep &step : m_Walk)
		{
			SBone	&bone = m_Bones[step.m_Bone];
			bone.m_Rotation = CCoordinateFrame::TransposeQuaternion(from, to, bone.m_Rotation);
			bone.m_Translation = CCoordinateFrame::TransposeVector(from, to, bone.m_Translation);
		}
	}

	void	CSkeleton::_OnGlobalFrameChanged(ECoordinateFrame)
	{
		// A listener before this one may have changed the frame again.
		const ECoordinateFrame	target = CCoordinateFrame::GlobalFrame();
		_TransposeFrame(CCoordinateFrame::AxisSystemOf(m_Frame), CCoordinateFrame::AxisSystemOf(target));
		m_Frame = target;
		// The arrays already hold one matrix per bone: nothing is allocated.
		RebuildBindMatrices();
		RebuildInverseBindMatrices();
	}

	//----------------------------------------------------------------------------

	u32	CSkeleton::FindBoneIndex(const CString &name) const
	{
		for (u32 i = 0; i < m_Bones.Count(); ++i)
		{
			if (m_Bones[i].m_Name == name)
				return i;
		}
		return kInvalidIndex;
	}

	u32	CSkeleton::SkinningBoneCount() const
	{
		u32	n = 0;
		for (const SBone &bone : m_Bones)
			n += bone.m_IsSkinningBone != 0 ? 1 : 0;
		return n;
	}

	u32	CSkeleton::SkinningBoneIndex(u32 boneIndex) const
	{
		if (boneIndex >= m_Bones.Count())
			return kInvalidIndex;
		u32	n = 0;
		for (u32 i = 0; i < boneIndex; ++i)
			n += m_Bones[i].m_IsSkinningBone != 0 ? 1 : 0;
		return n;
	}

	bool	CSkeleton::operator==(const CSkeleton &other) const
	{
		if (m_Bones.Count() != other.m_Bones.Count())
			return false;
		for (u32 i = 0; i < m_Bones.Count(); ++i)
		{
			if (!(m_Bones[i] == other.m_Bones[i]))
				return false;
		}
		return true;
	}
}
