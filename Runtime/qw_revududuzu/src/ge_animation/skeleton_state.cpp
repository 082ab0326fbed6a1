// Skeleton poses: the pose block, the bind pose, the model and skinning
// matrices, copies and the timeline attachment.
#include "ge_skeleton_state.h"

#include "kr_mem.h"

#include <new>

namespace Flarewisp
{
	namespace
	{
		// Holds the pose of one skeleton and derives model and skinning matrices from it. A single
		// allocation carries the per-bone arrays, among them a breadth-first walk that lists
		// parents before their children, so one pass over it can chain the matrices. Pose writers
		// mark the state dirty and UpdateMatricesIFN rebuilds only then, changing the version so
		// that readers can notice. Attached to a timeline, the state gets a domain whose first
		// track plays its tasks.
		constexpr u32	kUnreached = 0xFFFFFFFEu;
		constexpr u32	kBlockAlignment = 64;
	}

	CSkeletonState::CSkeletonState()
	{
	}

	CSkeletonState::CSkeletonState(const PSkeleton &skeleton)
	:	m_Skeleton(skeleton)
	{
		if (skeleton == nullptr || skeleton->BoneCount() == 0 || !_Allocate(skeleton->BoneCount()))
			return;
		// The order is fixed: _BuildPoses resets each pose and would wipe a bind pose copied
		// earlier, and the matrices need both the walk and the poses.
		_BuildPoses();
		_CopyBindPose();
		_BuildMatrices();
		m_Version = 5;
	}

	CSkeletonState::~CSkeletonState()
	{
		_Free();
		m_Domain = nullptr;
		m_Skeleton = nullptr;
	}

	// One block: model matrices, skinning matrices, pose records, then the walk
	// order and the parent of each bone.
	bool	CSkeletonState::_Allocate(u32 boneCount)
	{
		// Sizes are computed in 64 bits so that a large bone count cannot wrap them.
		const u64	matrices = u64(boneCount) * sizeof(CFloat4x4);
		const u64	poses = u64(boneCount) * sizeof(SBonePose);
		const u64	indices = u64(boneCount) * sizeof(u32);
		void		*block = Mem::_RawAlloc(2 * matrices + poses + 2 * indices, kBlockAlignment);
		if (block == nullptr)
			return false;
		u8	*p = static_cast<u8*>(block);
		m_Block = block;
		m_ModelMatrices = reinterpret_cast<CFloat4x4*>(p);
		m_SkinningMatrices = reinterpret_cast<CFloat4x4*>(p + matrices);
		m_Poses = reinterpret_cast<SBonePose*>(p + 2 * matrices);
		m_Walk = reinterpret_cast<u32*>(p + 2 * matrices + poses);
		m_Parents = m_Walk + boneCount;
		// The block is raw memory, so these records are constructed in place. The walk and parent
		// arrays hold no usable values until _BuildPoses fills them.
		for (u32 i = 0; i < boneCount; ++i)
		{
			new (&m_ModelMatrices[i]) CFloat4x4();
			new (&m_SkinningMatrices[i]) CFloat4x4();
			new (&m_Poses[i]) SBonePose();
		}
		m_BoneCount = boneCount;
		m_WalkCount = 0;
		return true;
	}

	void	CSkeletonState::_Free()
	{
		// Pose records were built by placement new and must be destroyed by hand, before the block
		// is released and the count is zeroed. A second call finds a zero count and a null block
		// and does nothing.
		for (u32 i = 0; i < m_BoneCount; ++i)
			m_Poses[i].~SBonePose();
		if (m_Block != nullptr)
			Mem::_RawFree(m_Block);
		m_Block = nullptr;
		m_ModelMatrices = nullptr;
		m_SkinningMatrices = nullptr;
		m_Poses = nullptr;
		m_Walk = nullptr;
		m_Parents = nullptr;
		m_BoneCount = 0;
		m_WalkCount = 0;
	}

	// Resets every record and resolves the hierarchy breadth-first from bone 0,
	// as the skeleton walks it: a child equal to the one before it, a child
	// that is not a bone and a bone already reached are skipped, so the child
	// pointers form a tree whatever the skeleton holds.
	void	CSkeletonState::_BuildPoses()
	{
		const TMemoryView<const CSkeleton::SBone>	bones = m_Skeleton->Bones();
		// The block was sized when it was allocated, so the skeleton's current bone count must not
		// be trusted alone as a limit.
		const u32	count = m_BoneCount < bones.Count() ? m_BoneCount : bones.Count();
		for (u32 i = 0; i < m_BoneCount; ++i)
		{
			SBonePose	&pose = m_Poses[i];
			pose.m_Children.Clear();
			pose.m_Translation = CFloat3(0.0f);
			pose.m_Scale = CFloat3(1.0f);
			pose.m_Rotation = CQuaternion();
			// Must differ from kInvalidIndex, which marks the root as reached but without a
			// parent.
			m_Parents[i] = kUnreached;
		}
		m_WalkCount = 0;
		if (count == 0)
			return;
		// The walk array doubles as the queue: step reads it while new children are appended. With
		// 0 holding children 1 and 2, and 1 holding 3, it becomes 0, 1, 2, 3. The parent mark lets
		// a bone in only once, so it cannot outgrow the bone count.
		m_Walk[m_WalkCount++] = 0;
		m_Parents[0] = kInvalidIndex;
		for (u32 step = 0; step < m_WalkCount; ++step)
		{
			const u32					bone = m_Walk[step];
			const TSmallArray<u32, 4>	&children = bones[bone].m_Children;
			SBonePose					&pose = m_Poses[bone];
			if (pose.m_Children.Capacity() == 0)
				pose.m_Children.Reserve(children.Count());
			for (u32 c = 0; c < children.Count(); ++c)
			{
				const u32	child = children[c];
				// The range test has to come before the m_Parents lookup, which a bad child number
				// would overrun.
				if ((c > 0 && child == children[c - 1]) || child >= count || m_Parents[child] != kUnreached)
					continue;
				m_Parents[child] = bone;
				m_Walk[m_WalkCount++] = child;
				pose.m_Children.PushBack(&m_Poses[child]);		// a list that cannot grow stays short
			}
		}
	}

	void	CSkeletonState::_CopyBindPose()
	{
		const TMemoryView<const CSkeleton::SBone>	bones = m_Skeleton->Bones();
		const u32	count = m_BoneCount < bones.Count() ? m_BoneCount : bones.Count();
		for (u32 i = 0; i < count; ++i)
		{
			m_Poses[i].m_Translation = bones[i].m_Translation;
			m_Poses[i].m_Scale = bones[i].m_Scale;
			m_Poses[i].m_Rotation = bones[i].m_Rotation;
		}
	}

	void	CSkeletonState::_BuildMatrices()
	{
		if (m_BoneCount == 0)
			return;
		// Bones that the walk does not reach keep this identity matrix.
		for (u32 i = 0; i < m_BoneCount; ++i)
			m_ModelMatrices[i] = CFloat4x4::Identity();
		for (u32 step = 0; step < m_WalkCount; ++step)
		{
			const u32		bone = m_Walk[step];
			const u32		parent = m_Parents[bone];
			const SBonePose	&pose = m_Poses[bone];
			const CFloat4x4	local = CSkeleton::LocalMatrix(pose.m_Rotation, pose.m_Translation, pose.m_Scale);
			// Local goes left and parent right, so a point passes through the bone first and then
			// its ancestors. The parent's matrix is ready because the walk put it earlier.
			m_ModelMatrices[bone] = CSkeleton::MultiplyMatrices(local, parent == kInvalidIndex ? CFloat4x4::Identity() : m_ModelMatrices[parent]);
		}
		const TMemoryView<const CFloat4x4>	inverseBind = m_Skeleton->InverseBindMatrices();
		// Bones without an inverse bind matrix use their model matrix unchanged.
		for (u32 i = 0; i < m_BoneCount; ++i)
			m_SkinningMatrices[i] = i < inverseBind.Count() ? CSkeleton::MultiplyMatrices(inverseBind[i], m_ModelMatrices[i]) : m_ModelMatrices[i];
	}

	//----------------------------------------------------------------------------

	u32	CSkeletonState::FindBoneIndex(const CString &name) const
	{
		return m_Skeleton != nullptr ? m_Skeleton->FindBoneIndex(name) : kInvalidIndex;
	}

	// Surplus entries are ignored, and bones past the end of a short view keep their pose. The
	// matrices stay stale until UpdateMatricesIFN.
	void	CSkeletonState::SetPose(TMemoryView<const SBonePose> poses)
	{
		const u32	count = poses.Count() < m_BoneCount ? poses.Count() : m_BoneCount;
		for (u32 i = 0; i < count; ++i)
		{
			m_Poses[i].m_Translation = poses[i].m_Translation;
			m_Poses[i].m_Rotation = poses[i].m_Rotation;
		}
		MarkDirty();
	}

	u32	CSkeletonState::ResetToBindPose()
	{
		if (m_BoneCount != 0)
		{
			_CopyBindPose();
			_BuildMatrices();
		}
		// The matrices were just rebuilt, so a pending update is dropped rather than done twice.
		m_Version &= ~kDirtyBit;
		_AddVersion(5);
		return m_Version;
	}

	u32	CSkeletonState::UpdateMatricesIFN()
	{
		if ((m_Version & kDirtyBit) == 0)
			return m_Version;
		_BuildMatrices();
		m_Version &= ~kDirtyBit;
		_AddVersion(1);
		return m_Version;
	}

	bool	CSkeletonState::CopyFrom(const CSkeletonState &other)
	{
		if (&other == this)
		{
			if (m_BoneCount == 0)
				return false;
			_BuildPoses();
			_CopyBindPose();
			m_Version &= ~kDirtyBit;
			_AddVersion(5);
			return true;
		}
		m_Skeleton = other.m_Skeleton;
		m_Version = other.m_Version;
		// Below, equal bone counts reuse the present block; only a different count frees it and
		// allocates again.
		const u32	n = m_Skeleton != nullptr ? m_Skeleton->BoneCount() : 0;
		// The other state's arrays must hold n bones to be copied.
		const bool	ok = n != 0 && other.m_BoneCount == n && (n == m_BoneCount || (_Free(), _Allocate(n)));
		if (!ok)
		{
			// Failure leaves an empty state with neither bones nor skeleton, not a half-copied
			// one.
			_Free();
			m_Skeleton = nullptr;
			m_Version &= ~kDirtyBit;
			_AddVersion(5);
			return false;
		}
		for (u32 i = 0; i < n; ++i)
		{
			m_ModelMatrices[i] = other.m_ModelMatrices[i];
			m_SkinningMatrices[i] = other.m_SkinningMatrices[i];
		}
		// Child lists hold pointers into the owning state's block, so the hierarchy is resolved
		// again here instead of being copied.
		_BuildPoses();
		_CopyBindPose();
		m_Version &= ~kDirtyBit;
		_AddVersion(5);
		return true;
	}

	//----------------------------------------------------------------------------

	void	CSkeletonState::SetTimeline(CTimelineTrackDomainList *timeline)
	{
		// Setting the same timeline again keeps the domain and whatever is playing on it.
		if (timeline != m_Timeline)
		{
			// RemoveDomain also clears the domain's tracks, so tasks started on the old timeline
			// stop here.
			if (m_Timeline != nullptr && m_Domain != nullptr)
				m_Timeline->RemoveDomain(m_Domain.Get());
			m_Domain = nullptr;
			m_Timeline = timeline;
			if (timeline != nullptr)
			{
				m_Domain = timeline->AddDomain();
				if (m_Domain != nullptr)
					m_Domain->AddTrack(kInvalidIndex);
			}
		}
		_AddVersion(5);
	}

	CTimelineTrack	*CSkeletonState::_Track() const
	{
		if (m_Domain == nullptr || m_Domain->m_Tracks.Empty())
			return nullptr;
		return m_Domain->m_Tracks[0].Get();
	}

	// Replaces whatever the track holds. Inserting at the track's own time meets Insert's rule
	// against starting in the past. Returns null if there is no track or task, or if the insertion
	// is refused.
	PTimelineTask	CSkeletonState::PlayTask(const PTimelineTask &task)
	{
		CTimelineTrack	*track = _Track();
		if (track == nullptr || task == nullptr)
			return nullptr;
		track->Clear();
		return track->Insert(task, track->Time()) ? task : nullptr;
	}

	void	CSkeletonState::StopTasks()
	{
		CTimelineTrack	*track = _Track();
		if (track != nullptr)
			track->Clear();
	}
}
