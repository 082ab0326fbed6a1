// CSkeletonState: one pose of a skeleton.
//
// A local transform per bone (SBonePose: translation, scale, rotation, and
// the bone's children resolved to pose records), which animation writes, and
// the matrices derived from it: the model-space matrix of every bone (local x
// parent, from bone 0 down, the bind-pose arithmetic of CSkeleton) and its
// skinning matrix (inverse bind matrix x model matrix, row-vector
// convention), the bone palette skinning reads. Bones outside bone 0's
// subtree get the identity model matrix. The matrices and pose records live
// in one 64-byte aligned block: model matrices, skinning matrices, poses.
//
// Version word: bits 0 to 30 a version number, bit 31 the dirty bit (the pose
// changed since the matrices were built). Building from a skeleton, resetting
// to the bind pose, copying another state, attaching to a timeline and
// MarkReset add 5; rebuilding the matrices after a pose change adds 1.
// Writers of the pose call MarkDirty; UpdateMatricesIFN, ResetToBindPose,
// CopyFrom and construction clear it. An empty state (no bones) builds no
// matrices but follows the same version rules.
//
// A state attached to a timeline (SetTimeline) owns one domain with one track
// there, on which PlayTask schedules an animation instance. The destructor
// neither detaches the state nor stops its tasks: whoever holds plain
// pointers to it (tasks, players) lets go first.
//
// The second counter of the reference-counted base counts the players and
// instances holding a plain pointer to the state (atomic). No lock otherwise:
// one thread writes a state at a time.
#pragma once

#include "ge_skeleton.h"
#include "ge_timeline.h"

namespace Flarewisp
{
	class CSkeletonState : public CRefCountedObject
	{
	public:
		struct SBonePose
		{
			TArray<SBonePose*>	m_Children;					// in the skeleton's child order
			CFloat3				m_Translation;
			CFloat3				m_Scale = CFloat3(1.0f);
			CQuaternion			m_Rotation;
		};

		static constexpr u32	kDirtyBit = 0x80000000u;
		static constexpr u32	kVersionMask = 0x7FFFFFFFu;

		CSkeletonState();
		// The bind pose of the skeleton with its matrices, version 5; empty
		// (version 0) for a null skeleton, one without bones, or when the block
		// cannot be allocated.
		explicit CSkeletonState(const PSkeleton &skeleton);
		~CSkeletonState() override;

		u32		FindBoneIndex(const CString &name) const;		// kInvalidIndex when absent
		// Translation and rotation (not the scale) of the first min(count, bone
		// count) records, record i to bone i; sets the dirty bit.
		void	SetPose(TMemoryView<const SBonePose> poses);
		u32		ResetToBindPose();			// the new version word
		u32		UpdateMatricesIFN();		// the version word, bumped when it rebuilt
		// Takes other's skeleton, version and matrices, with the bind pose as
		// the pose. False, leaving an empty state, when other has no bones or
		// the block cannot be allocated.
		bool	CopyFrom(const CSkeletonState &other);
		void	MarkReset() { _AddVersion(5); }
		void	MarkDirty() { m_Version |= kDirtyBit; }

		// Attaches the state to a domain list (null detaches it), always adding 5.
		void	SetTimeline(CTimelineTrackDomainList *timeline);
		// Clears the state's track and schedules the task at the track's time;
		// the task, or null without timeline, track or task, or when refused.
		PTimelineTask	PlayTask(const PTimelineTask &task);
		void			StopTasks();

		const PSkeleton		&Skeleton() const { return m_Skeleton; }
		u32					BoneCount() const { return m_BoneCount; }
		SBonePose			*Poses() { return m_Poses; }
		const SBonePose		*Poses() const { return m_Poses; }
		TMemoryView<const CFloat4x4>	ModelMatrices() const { return TMemoryView<const CFloat4x4>(m_ModelMatrices, m_BoneCount); }
		TMemoryView<const CFloat4x4>	SkinningMatrices() const { return TMemoryView<const CFloat4x4>(m_SkinningMatrices, m_BoneCount); }
		u32					Version() const { return m_Version; }
		CTimelineTrackDomainList	*Timeline() const { return m_Timeline; }
		const PTimelineTrackDomain	&Domain() const { return m_Domain; }

		// The users holding a plain pointer to the state.
		void	_AddUser() const { __atomic_add_fetch(const_cast<u32*>(&m_BaseWord), 1u, __ATOMIC_RELAXED); }
		void	_RemoveUser() const { __atomic_sub_fetch(const_cast<u32*>(&m_BaseWord), 1u, __ATOMIC_RELAXED); }
		u32		UserCount() const { return __atomic_load_n(&m_BaseWord, __ATOMIC_RELAXED); }

	private:
		bool	_Allocate(u32 boneCount);
		void	_Free();
		void	_BuildPoses();
		void	_CopyBindPose();
		void	_BuildMatrices();
		void	_AddVersion(u32 n) { m_Version = ((m_Version + n) & kVersionMask) | (m_Version & kDirtyBit); }
		CTimelineTrack	*_Track() const;

		PSkeleton					m_Skeleton;
		u32							m_BoneCount = 0;
		void						*m_Block = nullptr;
		CFloat4x4					*m_ModelMatrices = nullptr;
		CFloat4x4					*m_SkinningMatrices = nullptr;
		SBonePose					*m_Poses = nullptr;
		u32							*m_Walk = nullptr;			// bone 0's subtree, parents first
		u32							*m_Parents = nullptr;		// per bone: its parent in the walk
		u32							m_WalkCount = 0;
		CTimelineTrackDomainList	*m_Timeline = nullptr;
		PTimelineTrackDomain		m_Domain;
		u32							m_Version = 0;
	};
	typedef TRefPtr<CSkeletonState>	PSkeletonState;
}
