// CSkeleton: the bind pose of an articulated mesh, read from and written to
// the skeleton chunk of baked meshes (".ruvo").
//
// A tree of named bones, bone 0 the root, each with a rotation, translation
// and scale relative to its parent, and the model-space bind matrices derived
// from them with their inverses. Matrices use the row-vector convention
// (p x M; rows 0 to 2 the axes, row 3 the translation); a bone's matrix is its
// local matrix times its parent's.
//
// Chunk format (little-endian): u8 version (1), u24 bone count, then per bone
// a 52-byte record (u8 flags: bit 0 skinning bone; u24 name index into the
// file's string table; u32 parent, 0xFFFFFFFF for the root; u32 child count;
// 3 floats translation; 3 floats scale; 4 floats rotation x, y, z, w) followed
// by its u32 child indices. Another version reads as an empty skeleton.
//
// The chunk is outside input: a read fails (null) on a short read, a name
// index outside the table, a parent that is neither 0xFFFFFFFF nor a bone, a
// bone count or child count the remaining bytes cannot hold, a child index
// that is not a bone, the root listed as a child, or a bone listed as a child
// twice (cycles, two parents). A child equal to the entry before it in its
// list is skipped. The matrices and the frame conversion walk bone 0's subtree
// without recursion; bones outside it keep identity matrices.
//
// Every skeleton listens to the global coordinate frame: when it changes, the
// bones of bone 0's subtree are converted into the new frame and the matrices
// rebuilt, in place. Nothing else changes a skeleton once built, so readers
// need no lock, but a frame change must not run while other threads read
// skeletons.
#pragma once

#include "ge_coordinate_frame.h"
#include "kr_refcounter.h"
#include "kr_string.h"
#include "kr_stream.h"
#include "kr_containers_array.h"
#include "kr_containers_small_array.h"
#include "mt_quaternion.h"
#include "mt_matrix.h"

namespace Flarewisp
{
	class CSkeleton : public CRefCountedObject
	{
	public:
		struct SBone
		{
			CQuaternion			m_Rotation;					// relative to the parent, (0, 0, 0, 1)
			CFloat3				m_Translation;				// relative to the parent
			CFloat3				m_Scale = CFloat3(1.0f);	// along the parent's axes, after the rotation
			u32					m_ParentIndex = kInvalidIndex;
			CString				m_Name;						// animations bind to bones by name
			TSmallArray<u32, 4>	m_Children;					// child bone indices, in order
			u8					m_IsSkinningBone = 0;		// the bone carries skinning data

			SBone() = default;
			SBone(SBone &&) = default;
			SBone	&operator=(SBone &&) = default;

			// Every member; false (this unchanged) when the child list cannot be copied.
			bool	CopyFrom(const SBone &other);

			// Same parent and name, translations within 0.001, rotations within
			// about 0.18 degrees (q and -q alike when |dot| rounds to 1). Scales
			// are not compared.
			bool	operator==(const SBone &other) const;
		};

		static constexpr u32	kVersion = 1;
		static constexpr u32	kBoneRecordSize = 52;
		static constexpr u32	kMax24 = 0xFFFFFF;

		// Empty, in the current global frame, listening to it.
		CSkeleton();
		~CSkeleton() override;

		// A copy of `bones` (names shared, child lists copied) expressed in
		// `frame`, with its matrices; null when memory runs out.
		static TRefPtr<CSkeleton>	Create(TMemoryView<const SBone> bones, ECoordinateFrame frame);

		// Reads the chunk, resolving names in `stringTable`, and converts the
		// bones from the file's frame (or axis system) into `targetFrame`; null
		// on failure, with nothing reported (the caller fails its own load).
		static TRefPtr<CSkeleton>	ReadFromStream(CStreamReadOnly &stream, TMemoryView<const CString> stringTable, ECoordinateFrame fileFrame, ECoordinateFrame targetFrame);
		static TRefPtr<CSkeleton>	ReadFromStream(CStreamReadOnly &stream, TMemoryView<const CString> stringTable, const SAxisSystem &fileAxes, ECoordinateFrame targetFrame);

		// Writes the chunk with names as indices into `stringTable` (gathered
		// with GatherBoneNames). A bone count or name index the 24-bit fields
		// cannot hold, or a name missing from the table, asserts and fails before
		// anything is written; a short write fails.
		bool	WriteToStream(CStream &stream, TMemoryView<const CString> stringTable) const;
		// Appends the bone names not yet in the table, in bone order; false (the
		// table as it was before that bone) when it cannot grow.
		bool	GatherBoneNames(TArray<CString> &stringTable) const;

		u32		FindBoneIndex(const CString &name) const;		// kInvalidIndex when absent
		u32		SkinningBoneCount() const;
		// Skinning bones before boneIndex; kInvalidIndex when it is not a bone.
		u32		SkinningBoneIndex(u32 boneIndex) const;

		// Both false when memory runs out. Bones outside bone 0's subtree get the identity.
		bool	RebuildBindMatrices();
		// A bind matrix whose inverse is not finite gets the identity.
		bool	RebuildInverseBindMatrices();

		// Same bone count, every bone equal.
		bool	operator==(const CSkeleton &other) const;

		// The matrix arithmetic of the bind pose, shared with the poses built
		// on a skeleton: a bone's local matrix (rotation rows with components
		// below 1e-8 flushed in the squares, scaled along the parent's axes,
		// the translation as row 3) and the product L x P.
		static CFloat4x4	LocalMatrix(const CQuaternion &rotation, const CFloat3 &translation, const CFloat3 &scale);
		static CFloat4x4	MultiplyMatrices(const CFloat4x4 &l, const CFloat4x4 &p);

		ECoordinateFrame				Frame() const { return m_Frame; }
		u32								BoneCount() const { return m_Bones.Count(); }
		TMemoryView<const SBone>		Bones() const { return m_Bones.View(); }
		TMemoryView<const CFloat4x4>	BindMatrices() const { return m_BindMatrices.View(); }
		TMemoryView<const CFloat4x4>	InverseBindMatrices() const { return m_InverseBindMatrices.View(); }

	private:
		// One bone of bone 0's subtree, after its parent in the walk.
		struct SWalkStep
		{
			u32		m_Bone;
			u32		m_Parent;		// kInvalidIndex for bone 0
		};

		static TRefPtr<CSkeleton>	_Read(CStreamReadOnly &stream, TMemoryView<const CString> stringTable, const SAxisSystem &fileAxes, ECoordinateFrame targetFrame);
		bool	_BuildWalk();
		bool	_Finish();
		void	_TransposeFrame(const SAxisSystem &from, const SAxisSystem &to);
		void	_OnGlobalFrameChanged(ECoordinateFrame frame);
		CCoordinateFrame::SListener	_Listener() { return CCoordinateFrame::MakeListener<CSkeleton, &CSkeleton::_OnGlobalFrameChanged>(this); }

		ECoordinateFrame	m_Frame;
		TArray<SBone>		m_Bones;
		TArray<CFloat4x4>	m_BindMatrices;
		TArray<CFloat4x4>	m_InverseBindMatrices;
		TArray<SWalkStep>	m_Walk;
		bool				m_Listening = false;
	};
	typedef TRefPtr<CSkeleton>	PSkeleton;
}
