namespace ovend {}
